#!/usr/bin/env bash
# Builds the Debian package with scripts/package.sh (the product compiled file by file) and
# checks it with package_test.py: lint, layout, dependencies, and the installed tree run for
# real under Xvfb. For that run the same build is packaged a second time, with a stand-in
# bridge program shaped like a one-file bundle and the lintian overrides it comes with; the
# package in dist/ carries only what binaries/ holds. scripts_test.py checks what the scripts
# refuse.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
scratch=$(mktemp -d -t korvi-package-check.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

bash scripts/package.sh

# The stand-in bridge: a launcher with its debug information and a payload appended after its
# ELF data, as bundlers make them; the package must carry it untouched. The product build has
# no test targets.
mkdir "$scratch/with-bridge"
c++ -std=c++20 -O2 -g -o "$scratch/bundle-launcher" tests/package/bundle_bridge.cpp
head -c 262144 /dev/urandom | "$scratch/bundle-launcher" --pack "$scratch/with-bridge/korvi-bridge"
cp tests/package/bundle_bridge.lintian-overrides "$scratch/with-bridge/korvi-bridge.lintian-overrides"
bash scripts/package.sh --output "$scratch/with-bridge" -- -DKORVI_BRIDGE_PROGRAM="$scratch/with-bridge/korvi-bridge"

cd tests/package
KORVI_SOURCE_DIR=$root KORVI_PACKAGE_DIR="$root/dist" KORVI_PACKAGE_WITH_BRIDGE_DIR="$scratch/with-bridge" \
  PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m unittest -v package_test scripts_test
