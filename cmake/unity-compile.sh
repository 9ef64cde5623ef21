#!/usr/bin/env bash
# Compiler launcher of the unity builds (KORVI_UNITY_BUILD). Any other compile runs unchanged.
# A batch whose files do not compile as one unit -- two files define the same file-local name,
# or include system headers that clash (<termios.h> and <asm/termios.h>) -- is split where its
# first error is, again until each part compiles, and the parts' objects (in the batch's order,
# which keeps the order of static initialisation) are joined into the batch's object. So a new
# file never breaks the build by its neighbours' names; it only costs that batch some time. A
# file that fails on its own fails the build with its own error. Each split batch is listed in
# unity-splits.txt of the build folder, which scripts/test.sh prints.
set -uo pipefail

args=("$@")
src="" obj="" dep=""
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    -c) src=${args[i + 1]} ;;
    -o) obj=${args[i + 1]} ;;
    -MF) dep=${args[i + 1]} ;;
  esac
done
case "$src" in
  *Unity/unity_*) ;;
  *) exec "$@" ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A batch stops at its first error: on a clash that is all it needs to tell.
if "$@" -Wfatal-errors 2>"$work/batch.err"; then
  cat "$work/batch.err" >&2
  exit 0
fi

# command_for SOURCE NAME: the compile command of SOURCE into $work/NAME.o and $work/NAME.d.
command_for() {
  local j
  cmd=()
  for ((j = 0; j < ${#args[@]}; j++)); do
    case "${args[j]}" in
      -c) cmd+=(-c "$1"); j=$((j + 1)) ;;
      -o) cmd+=(-o "$work/$2.o"); j=$((j + 1)) ;;
      -MF) cmd+=(-MF "$work/$2.d"); j=$((j + 1)) ;;
      *) cmd+=("${args[j]}") ;;
    esac
  done
}

# compile_unit BATCH_SOURCE ERRORS FILE...: BATCH_SOURCE, which includes FILE... in order, failed
# with ERRORS. The files before the one the first error is in go on as one batch, and that file
# and those after it as another; a file on its own that fails ends it all.
parts=0
compile_unit() {
  local batch=$1 errors=$2
  shift 2
  local unit=("$@") at lines first
  mapfile -t lines < <(grep -n '^#include "' "$batch" | cut -d: -f1)
  at=$(awk -v f="$batch:" '{ i = index($0, f); if (i) { s = substr($0, i + length(f)); sub(/[^0-9].*/, "", s); print s; exit } }' "$errors")
  first=$(((${#unit[@]} + 1) / 2))
  for ((j = 0; j < ${#lines[@]}; j++)); do
    [ "${lines[j]}" = "$at" ] && first=$j
  done
  [ "$first" -eq 0 ] && first=1
  compile_files "${unit[@]:0:first}" && compile_files "${unit[@]:first}"
}

# compile_files FILE...: compiles FILE... as one batch into the next part's object.
compile_files() {
  local name
  name=$(printf '%03d' $parts)
  parts=$((parts + 1))
  if [ $# -eq 1 ]; then
    command_for "$1" "$name"
    "${cmd[@]}"
    return
  fi
  printf '#include "%s"\n' "$@" >"$work/$name.cxx"
  command_for "$work/$name.cxx" "$name"
  if "${cmd[@]}" -Wfatal-errors 2>"$work/$name.err"; then
    cat "$work/$name.err" >&2
    return 0
  fi
  rm -f "$work/$name.o" "$work/$name.d"
  compile_unit "$work/$name.cxx" "$work/$name.err" "$@"
}

mapfile -t files < <(sed -n 's/^#include "\(.*\)"$/\1/p' "$src")
if [ ${#files[@]} -le 1 ]; then
  cat "$work/batch.err" >&2
  exit 1
fi
compile_unit "$src" "$work/batch.err" "${files[@]}" || exit 1
parts=$(ls "$work"/*.o | wc -l)

objects=("$work"/*.o)
ld -r -o "$obj" "${objects[@]}" || exit 1
if [ -n "$dep" ]; then
  # One rule: the batch's object depends on its batch file and on every file that a part read
  # (less the parts' own batch files, which go away).
  { printf '%s: %s' "$obj" "$src"; cat "$work"/*.d | sed -e 's/^[^:]*://' -e 's/\\$//' | tr ' ' '\n' |
      grep -v -e '^$' -e "^$work/" | sed 's/^/ /' | tr -d '\n'; echo; } >"$dep"
fi
echo "unity: $src did not compile as one unit; compiled it in $parts parts" >&2
echo "$src ($parts parts)" >>unity-splits.txt
