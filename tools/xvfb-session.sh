#!/bin/sh
# Runs a command with DISPLAY set to a private Xvfb of our own on a free display
# number, and stops only that Xvfb afterwards. The command's exit code is passed on.
# Usage: tools/xvfb-session.sh COMMAND [ARG...]
set -eu
display=""
for n in $(seq 90 189); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "xvfb-session: no free display" >&2; exit 1; }
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true' EXIT INT TERM
i=0
while [ ! -e "/tmp/.X11-unix/X$display" ]; do
  i=$((i + 1))
  if [ $i -gt 100 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "xvfb-session: Xvfb did not start on :$display" >&2; exit 1
  fi
  sleep 0.1
done
export DISPLAY=":$display"
status=0
"$@" || status=$?
exit $status
