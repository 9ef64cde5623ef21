#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the host need.
# Idempotent: the package lists are refreshed once, and only missing packages are installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev
  nlohmann-json3-dev libbrotli-dev brotli libsodium-dev libcurl4-openssl-dev zlib1g-dev
  libgumbo-dev libmodbus-dev libgtest-dev libgmock-dev
  clang libclang-rt-14-dev
  minisign openssl python3 python3-xlib socat
  xvfb xauth xdotool openbox wmctrl imagemagick x11-utils fonts-nanum
  dbus-x11 at-spi2-core
  dpkg-dev file lintian desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: every package is present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
