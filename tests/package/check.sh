#!/usr/bin/env bash
# Builds the Debian package with scripts/package.sh (the product compiled file by file) and
# checks it with package_test.py: lint, layout, dependencies, and the installed tree run for
# real under Xvfb. For that run the same build is packaged a second time, with a stand-in
# bridge program placed beside the host; the package in dist/ carries only what binaries/ holds.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
scratch=$(mktemp -d -t korvi-package-check.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

bash scripts/package.sh

# The stand-in bridge of the end-to-end tests; the product build has no test targets. It keeps
# its debug information, as a bridge program from outside may: the package must strip it.
c++ -std=c++20 -O2 -g -pthread -o "$scratch/korvi-bridge" tests/support/test_bridge/test_bridge.cpp
bash scripts/package.sh --output "$scratch/with-bridge" -- -DKORVI_BRIDGE_PROGRAM="$scratch/korvi-bridge"

cd tests/package
KORVI_SOURCE_DIR=$root KORVI_PACKAGE_DIR="$root/dist" KORVI_PACKAGE_WITH_BRIDGE_DIR="$scratch/with-bridge" \
  PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m unittest -v package_test
