#!/usr/bin/env bash
# Installs what the tests need, builds the host and runs the whole test suite:
#   1. the normal build (warnings as errors): unit, integration and end-to-end tests;
#   2. an AddressSanitizer + UndefinedBehaviorSanitizer build: unit and integration tests;
#   3. a ThreadSanitizer build: the concurrency tests (label tsan);
#   4. the fuzz targets, briefly (clang, libFuzzer).
# The output ends with CTest's summary of the normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1

bash scripts/install-deps.sh

configure() {  # dir, extra cmake arguments...
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVI_WERROR=ON "$@" >/dev/null
}

status=0

echo "== sanitizer build (address, undefined): unit and integration tests"
configure build-asan -DKORVI_SANITIZE=address,undefined -DKORVI_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest -j "$jobs" -L 'unit|integration' --timeout 300) || status=1

if grep -rqs 'LABELS.*tsan\|LABELS tsan' tests; then
  echo "== thread sanitizer build: concurrency tests"
  configure build-tsan -DKORVI_SANITIZE=thread -DKORVI_BUILD_BENCH=OFF
  cmake --build build-tsan -j "$jobs" --target korvi_tsan_tests
  (cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest -j "$jobs" -L tsan --timeout 300) || status=1
fi

if ls fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  echo "== fuzz targets, briefly"
  CC=clang CXX=clang++ configure build-fuzz -DKORVI_WERROR=OFF -DKORVI_BUILD_FUZZ=ON -DKORVI_BUILD_TESTS=OFF -DKORVI_BUILD_BENCH=OFF
  cmake --build build-fuzz -j "$jobs" --target korvi_fuzz_all
  bash scripts/run-fuzz.sh build-fuzz 20 || status=1
fi

echo "== normal build: unit, integration and end-to-end tests"
configure build
cmake --build build -j "$jobs"
(cd build && ctest -j "$jobs" --timeout 300) || status=1
exit $status
