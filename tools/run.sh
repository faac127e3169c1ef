#!/bin/sh
# Starts Korvane.exe under Wine on the current display, or on a private Xvfb
# when there is none (and then saves a screenshot of it).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
exe="$here/../build/win64/app/Korvane.exe"
if [ ! -f "$exe" ]; then
  echo "run: the program itself is not built yet; only the engine and its tests exist so far."
  exit 1
fi
exec "$here/wine-run.sh" "$exe"
