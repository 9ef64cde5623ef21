#!/usr/bin/env bash
# Installs what the tests need, builds the host and runs the whole test suite:
#   1. the normal build (warnings as errors): unit, integration and end-to-end tests;
#   2. an AddressSanitizer + UndefinedBehaviorSanitizer build: unit and integration tests;
#   3. a ThreadSanitizer build: the concurrency tests (label tsan);
#   4. the fuzz targets, briefly (clang, libFuzzer);
#   5. the Debian package, from a product build compiled file by file, and its checks.
# Every build but the package's compiles each target's sources in batches (KORVI_UNITY_BUILD,
# which a developer's build leaves off); the sanitizer and fuzz builds compile only the targets
# their runs need, the normal build everything (the benchmarks too).
# The output ends with how long each stage (each build, each test run) took.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1

stage_names=()
stage_seconds=()
# stage NAME COMMAND...: runs COMMAND and notes how long it took under NAME.
stage() {
  local name=$1 start=$SECONDS rc=0
  shift
  "$@" || rc=$?
  stage_names+=("$name")
  stage_seconds+=($((SECONDS - start)))
  return $rc
}
print_stage_times() {
  local rc=$? i splits
  echo "== stage times"
  for i in "${!stage_names[@]}"; do
    printf '  %-44s %3dm %02ds\n' "${stage_names[i]}" $((stage_seconds[i] / 60)) $((stage_seconds[i] % 60))
  done
  printf '  %-44s %3dm %02ds\n' "total" $((SECONDS / 60)) $((SECONDS % 60))
  # A batch split by cmake/unity-compile.sh still builds, but slower: name it so it gets fixed.
  for splits in build-asan build-tsan build-fuzz build; do
    splits=$splits/unity-splits.txt
    if [ -s "$splits" ]; then sed "s|^|  unity batch split in ${splits%%/*}: |" "$splits"; fi
  done
  [ $rc -eq 0 ] || echo "test.sh: failed (exit code $rc)"
  return $rc
}
trap print_stage_times EXIT

stage "install packages" bash scripts/install-deps.sh

# Every build starts from a fresh cache with every switch set here, so nothing that another
# command (scripts/run.sh, a developer's own cmake call) left in a build folder's cache changes
# what is built or tested; the objects stay, so an unchanged source is not compiled again.
configure() {  # dir, extra cmake arguments (later ones win)...
  local dir=$1
  shift
  rm -f "$dir/unity-splits.txt"
  cmake --fresh -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVI_WERROR=ON \
    -DKORVI_BUILD_TESTS=ON -DKORVI_BUILD_BENCH=ON -DKORVI_BUILD_FUZZ=OFF -DKORVI_SANITIZE= \
    -DKORVI_UNITY_BUILD=ON -DKORVI_DEV_SERVER=OFF -DKORVI_WEB_EXPORT="$root/web" "$@" >/dev/null
}
# GCC's variable tracking (where each variable lives in optimised code, for a debugger) takes about
# a sixth of each compile; the tests' reports need only functions, lines and inlined frames, which
# the debug information keeps. Clang, which the fuzz build uses, has no such pass.
gcc_debug=-DCMAKE_CXX_FLAGS=-fno-var-tracking
build() {  # dir, configure arguments... [-- build targets...]
  local dir=$1 args=() targets=()
  shift
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do args+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  for t in "$@"; do targets+=(--target "$t"); done
  # Called through stage, so set -e does not apply in here: stop at the first failure.
  configure "$dir" "${args[@]}" || return 1
  cmake --build "$dir" -j "$jobs" "${targets[@]}"
}

status=0

echo "== sanitizer build (address, undefined): unit and integration tests"
stage "sanitizer build (address, undefined)" build build-asan "$gcc_debug" -DKORVI_SANITIZE=address,undefined \
  -DKORVI_BUILD_BENCH=OFF -- korvi_unit_integration_tests
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  stage "sanitizer tests (unit, integration)" bash scripts/run-tests.sh build-asan -j "$jobs" -L 'unit|integration' ||
  status=1

if grep -rqs 'LABELS.*tsan\|LABELS tsan' tests; then
  echo "== thread sanitizer build: concurrency tests"
  stage "thread sanitizer build" build build-tsan "$gcc_debug" -DKORVI_SANITIZE=thread -DKORVI_BUILD_BENCH=OFF \
    -- korvi_tsan_tests
  TSAN_OPTIONS=halt_on_error=1 stage "thread sanitizer tests" bash scripts/run-tests.sh build-tsan -j "$jobs" -L tsan ||
    status=1
fi

if ls fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  echo "== fuzz targets, briefly"
  CC=clang CXX=clang++ stage "fuzz build" build build-fuzz -DKORVI_WERROR=OFF -DKORVI_BUILD_FUZZ=ON \
    -DKORVI_BUILD_TESTS=OFF -DKORVI_BUILD_BENCH=OFF -- korvi_fuzz_all
  stage "fuzz runs" bash scripts/run-fuzz.sh build-fuzz 20 || status=1
fi

echo "== normal build: unit, integration and end-to-end tests"
stage "normal build" build build "$gcc_debug"
stage "normal tests (unit, integration, end-to-end)" bash scripts/run-tests.sh build -j "$jobs" || status=1

echo "== the Debian package: the product compiled file by file, lint, the installed tree under Xvfb"
CMAKE_BUILD_PARALLEL_LEVEL=$jobs stage "package (file-by-file build, checks)" bash tests/package/check.sh || status=1
exit $status
