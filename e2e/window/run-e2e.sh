#!/bin/sh
# Runs the window end-to-end tests on a private Xvfb in a Wine prefix of their
# own (a copy of the project's), then ends that prefix's Wine processes.
# Usage: run-e2e.sh PREFIX window_e2e.exe Korvane.exe
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tools="$here/../../tools"
prefix=$1
shift
"$tools/wine-prefix.sh" "$tools/../build/wineprefix"
if [ ! -f "$prefix/.korvane-ready" ]; then
  rm -rf "$prefix"
  cp -a "$tools/../build/wineprefix" "$prefix"
  # A virtual desktop brings Wine's own taskbar, whose notification area
  # answers at once; on a bare X server each tray call waits for a time-out.
  WINEPREFIX="$prefix" WINEDEBUG=-all wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f >/dev/null 2>&1
  WINEPREFIX="$prefix" WINEDEBUG=-all wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 1024x768 /f >/dev/null 2>&1
  WINEPREFIX="$prefix" wineserver -w
fi
export KORVANE_WINEPREFIX="$prefix"
status=0
"$tools/xvfb-session.sh" "$tools/wine-run.sh" "$@" || status=$?
WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
exit $status
