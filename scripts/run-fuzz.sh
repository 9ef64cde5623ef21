#!/usr/bin/env bash
# run-fuzz.sh BUILD_DIR SECONDS: runs every fuzz target of BUILD_DIR for SECONDS each, from
# its seed corpus in fuzz/corpus/<name>/ when there is one. A target is one process on one core,
# so as many run at once as there are processors (KORVI_FUZZ_JOBS sets another number); each
# still gets its SECONDS. Fails when any target crashes, after showing the end of its log.
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=${2:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${KORVI_FUZZ_JOBS:-$(nproc)}
shopt -s nullglob
targets=("$build"/fuzz-targets/*_fuzz)
if [ ${#targets[@]} -eq 0 ]; then
  echo "run-fuzz: no fuzz targets built"
  exit 0
fi

# fuzz TARGET: runs one target in a fresh folder, which stays when the target fails.
fuzz() {
  local target=$1 name work seeds=()
  name=$(basename "$target" _fuzz)
  work=$(mktemp -d)
  [ -d "$root/fuzz/corpus/$name" ] && seeds=("$root/fuzz/corpus/$name")
  echo "run-fuzz: $name for ${seconds}s"
  if (cd "$work" && ASAN_OPTIONS=detect_leaks=0 "$target" -max_total_time="$seconds" -print_final_stats=0 \
      "$work" "${seeds[@]}" >"$work/log" 2>&1); then
    rm -rf "$work"
  else
    # One write, so that the reports of two targets failing at once do not interleave.
    printf '%s\nrun-fuzz: %s failed (its log and crash input are in %s)\n' "$(tail -40 "$work/log")" "$name" "$work"
    return 1
  fi
}

pids=()
failed=0
for target in "${targets[@]}"; do
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
  fuzz "$target" &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
exit $failed
