#!/bin/sh
# Runs a command with DISPLAY set to a private Xvfb of our own, and stops only
# that Xvfb afterwards. Xvfb picks a free display number itself (-displayfd), so
# parallel sessions never share one. The command's exit code is passed on.
# Usage: tools/xvfb-session.sh COMMAND [ARG...]
set -eu
numberfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numberfile" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -f "$numberfile"' EXIT INT TERM
i=0
while [ ! -s "$numberfile" ]; do
  i=$((i + 1))
  if [ $i -gt 200 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "xvfb-session: Xvfb did not start" >&2; exit 1
  fi
  sleep 0.05
done
display=$(tr -d '\n' <"$numberfile")
export DISPLAY=":$display"
status=0
"$@" || status=$?
exit $status
