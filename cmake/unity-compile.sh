#!/usr/bin/env bash
# Compiler launcher of the unity builds (KORVI_UNITY_BUILD). Any other compile runs unchanged.
# A batch whose files do not compile as one unit -- two files define the same file-local name,
# or include system headers that clash (<termios.h> and <asm/termios.h>) -- is split in halves
# until each part compiles, and the parts' objects are joined into the batch's object. So a new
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
if "$@" 2>"$work/batch.err"; then
  cat "$work/batch.err" >&2
  exit 0
fi

mapfile -t files < <(sed -n 's/^#include "\(.*\)"$/\1/p' "$src")
if [ ${#files[@]} -le 1 ]; then
  cat "$work/batch.err" >&2
  exit 1
fi

# compile_part N FILE...: compiles FILE... as one unit into $work/N.o (its dependencies into
# $work/N.d), splitting it further when it does not compile.
parts=0
compile_part() {
  local n=$1
  shift
  local unit=("$@") part_src="$work/$n.cxx"
  if [ ${#unit[@]} -eq 1 ]; then
    part_src=${unit[0]}
  else
    printf '#include "%s"\n' "${unit[@]}" >"$part_src"
  fi
  local cmd=() j
  for ((j = 0; j < ${#args[@]}; j++)); do
    case "${args[j]}" in
      -c) cmd+=(-c "$part_src"); j=$((j + 1)) ;;
      -o) cmd+=(-o "$work/$n.o"); j=$((j + 1)) ;;
      -MF) cmd+=(-MF "$work/$n.d"); j=$((j + 1)) ;;
      *) cmd+=("${args[j]}") ;;
    esac
  done
  if [ ${#unit[@]} -eq 1 ]; then
    "${cmd[@]}" || return 1
  elif "${cmd[@]}" 2>"$work/$n.err"; then
    cat "$work/$n.err" >&2
  else
    rm -f "$work/$n.d"
    local half=$(((${#unit[@]} + 1) / 2))
    compile_part "${n}a" "${unit[@]:0:half}" || return 1
    compile_part "${n}b" "${unit[@]:half}" || return 1
    return 0
  fi
  parts=$((parts + 1))
}

half=$(((${#files[@]} + 1) / 2))
compile_part p "${files[@]:0:half}" && compile_part q "${files[@]:half}" || exit 1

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
