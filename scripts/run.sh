#!/usr/bin/env bash
# Installs what the host needs, builds it and starts it on its embedded pages.
# With no display, the host runs under Xvfb, and a screenshot of its window is written to
# the file named by KORVI_SCREENSHOT (default: build/korvi-log-window.png).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVI_BUILD_TESTS=OFF -DKORVI_BUILD_BENCH=OFF >/dev/null
cmake --build build --target korvi-log

if [ -n "${DISPLAY:-}" ]; then
  exec ./build/korvi-log
fi

shot="${KORVI_SCREENSHOT:-build/korvi-log-window.png}"
seconds="${KORVI_RUN_SECONDS:-8}"
echo "run: no display is set, so the host runs under Xvfb; a screenshot goes to $shot after ${seconds}s"
display=":$((90 + RANDOM % 400))"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  xdpyinfo -display "$display" >/dev/null 2>&1 && break
  sleep 0.1
done
DISPLAY="$display" ./build/korvi-log &
host=$!
sleep "$seconds"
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
wait "$host" 2>/dev/null || true
echo "run: the host has ended"
