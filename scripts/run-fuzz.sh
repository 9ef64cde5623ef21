#!/usr/bin/env bash
# run-fuzz.sh BUILD_DIR SECONDS: runs every fuzz target of BUILD_DIR for SECONDS each, from
# its seed corpus in fuzz/corpus/<name>/ when there is one. Fails on the first crash.
set -euo pipefail
build=$1
seconds=${2:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
targets=("$build"/fuzz-targets/*_fuzz)
if [ ${#targets[@]} -eq 0 ]; then
  echo "run-fuzz: no fuzz targets built"
  exit 0
fi
for target in "${targets[@]}"; do
  name=$(basename "$target" _fuzz)
  work=$(mktemp -d)
  seeds=()
  [ -d "$root/fuzz/corpus/$name" ] && seeds=("$root/fuzz/corpus/$name")
  echo "run-fuzz: $name for ${seconds}s"
  (cd "$work" && ASAN_OPTIONS=detect_leaks=0 "$target" -max_total_time="$seconds" -print_final_stats=0 \
      "$work" "${seeds[@]}" >"$work/log" 2>&1) || { tail -40 "$work/log"; echo "run-fuzz: $name failed"; exit 1; }
  rm -rf "$work"
done
