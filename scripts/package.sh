#!/usr/bin/env bash
# Builds the product as a release and makes its Debian package:
#   dist/korvi-log_<version>_amd64.deb   the program, its menu entry, icons, metadata and manual
# The host's program is stripped; the unstripped program stays in the build folder.
# The product is built in build-package/ with Debian's build flags (hardening included), file
# by file (no unity batches), warnings as errors as in the test command, and without tests,
# benchmarks or diagnostic hooks. It embeds the web export that KORVI_WEB_EXPORT names, when
# set, instead of the stand-in in web/. binaries/korvi-bridge goes in as it is, when it exists,
# and binaries/korvi-bridge.lintian-overrides becomes the package's lintian overrides.
# A development build (-DKORVI_DEV_SERVER=ON) is refused: it is never packaged.
#
#   bash scripts/package.sh [--build-dir DIR] [--output DIR] [-- CMAKE_ARGUMENTS...]
#
# The build folder is configured afresh with this script's settings every time; CMAKE_ARGUMENTS
# come after them, so they win: a release sets its update address and key this way
# (-DKORVI_UPDATER_ENDPOINT=... -DKORVI_UPDATER_PUBKEY=...). CMAKE_BUILD_PARALLEL_LEVEL sets
# the number of compile jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=build-package
output=dist
export_dir=${KORVI_WEB_EXPORT:-$root/web}
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) build_dir=$2; shift 2 ;;
    --output) output=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "package: unknown argument: $1 (see the head of scripts/package.sh)" >&2; exit 2 ;;
  esac
done

bash scripts/install-deps.sh

# The flags Debian builds its own packages with, made for this source folder (file names in
# the debug information become relative to it).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

# The configuration writes CPack's own only for a product build (cmake/KorviInstall.cmake).
rm -f "$build_dir/CPackConfig.cmake" "$build_dir/CPackSourceConfig.cmake"
cmake --fresh -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DKORVI_BUILD_TESTS=OFF -DKORVI_BUILD_BENCH=OFF -DKORVI_BUILD_FUZZ=OFF -DKORVI_UNITY_BUILD=OFF \
  -DKORVI_SANITIZE= -DKORVI_WERROR=ON -DKORVI_DEV_SERVER=OFF -DKORVI_WEB_EXPORT="$export_dir" \
  -DKORVI_BRIDGE_PROGRAM="$root/binaries/korvi-bridge" "$@" >/dev/null
if [ ! -f "$build_dir/CPackConfig.cmake" ]; then
  echo "package: refused: KORVI_DEV_SERVER is on, and a development build is never packaged" >&2
  exit 1
fi
cmake --build "$build_dir"

# CPack works in a folder of its own inside the build; only the packages go to the output.
rm -rf "$build_dir/packages"
cpack --config "$build_dir/CPackConfig.cmake" -B "$build_dir/packages" >/dev/null
mkdir -p "$output"
rm -f "$output"/korvi-log_*.deb
mv "$build_dir"/packages/korvi-log_*.deb "$output"/
ls -1 "$output"/korvi-log_*.deb | sed 's/^/package: /'
