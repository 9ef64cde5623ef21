#!/usr/bin/env bash
# Installs what the host needs, builds it and starts it on its embedded pages.
# The build has a folder of its own, build-run/, configured afresh with this script's own
# settings every time, so it never takes up the test command's settings nor leaves it its own.
# KORVI_WEB_EXPORT, when set, names the web export to embed instead of the stand-in in web/.
# With no display, the host runs under Xvfb, and a screenshot of its window is written to
# the file named by KORVI_SCREENSHOT (default: build-run/korvi-log-window.png).
# Ends with the host's exit code.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
dir=build-run
export_dir=${KORVI_WEB_EXPORT:-$root/web}

bash scripts/install-deps.sh
cmake --fresh -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVI_WERROR=OFF \
  -DKORVI_BUILD_TESTS=OFF -DKORVI_BUILD_BENCH=OFF -DKORVI_BUILD_FUZZ=OFF -DKORVI_SANITIZE= \
  -DKORVI_UNITY_BUILD=OFF -DKORVI_DEV_SERVER=OFF -DKORVI_WEB_EXPORT="$export_dir" >/dev/null
cmake --build "$dir" --target korvi-log

if [ -n "${DISPLAY:-}" ]; then
  exec "./$dir/korvi-log"
fi

shot="${KORVI_SCREENSHOT:-$dir/korvi-log-window.png}"
seconds="${KORVI_RUN_SECONDS:-8}"
echo "run: no display is set, so the host runs under Xvfb; a screenshot goes to $shot after ${seconds}s"
# Xvfb picks a free display itself and writes its number once it is ready.
numbers=$(mktemp)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$numbers" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -f "$numbers"' EXIT
for _ in $(seq 100); do
  [ -s "$numbers" ] && break
  sleep 0.1
done
display=":$(head -n 1 "$numbers")"
DISPLAY="$display" "./$dir/korvi-log" &
host=$!
# A host that ends before the screenshot (it failed at start) ends this script with its code.
for _ in $(seq $((seconds * 10))); do
  kill -0 "$host" 2>/dev/null || break
  sleep 0.1
done
if ! kill -0 "$host" 2>/dev/null; then
  rc=0
  wait "$host" || rc=$?
  echo "run: the host ended by itself with exit code $rc before its window was shown; no screenshot was written" >&2
  exit "$rc"
fi
DISPLAY="$display" import -window root "$shot"
echo "run: screenshot written to $shot"
# Close the window the way a user would (WM_DELETE_WINDOW); the host then exits by itself
# and stops the bridge program.
wid=$(DISPLAY="$display" xdotool search --name '^Korvi Log$' | head -n 1 || true)
if [ -n "$wid" ]; then
  DISPLAY="$display" /usr/bin/python3 - "$wid" <<'PY' || true
import sys
from Xlib import X, display, protocol
d = display.Display()
w = d.create_resource_object("window", int(sys.argv[1]))
msg = protocol.event.ClientMessage(window=w, client_type=d.intern_atom("WM_PROTOCOLS"),
                                   data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
w.send_event(msg, event_mask=X.NoEventMask)
d.sync()
PY
fi
for _ in $(seq 50); do
  kill -0 "$host" 2>/dev/null || break
  sleep 0.1
done
kill "$host" 2>/dev/null || true
rc=0
wait "$host" || rc=$?
echo "run: the host has ended (exit code $rc)"
exit "$rc"
