#!/usr/bin/env bash
# Runs the tests of one build folder as each test stage of scripts/test.sh does:
#   bash scripts/run-tests.sh BUILD_DIR [CTEST_ARGUMENTS...]
# A run that selects no test fails (a build without tests, a label that matches none): a stage
# that ran nothing must not pass.
set -euo pipefail
dir=$1
shift
exec ctest --no-tests=error --test-dir "$dir" --timeout 300 "$@"
