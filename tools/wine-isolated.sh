#!/bin/sh
# Runs a Windows program in a Wine session of its own: a private prefix at
# PREFIX (a hard-link copy of the project's, with its own registry files), its
# own Xvfb and its own wineserver, ended afterwards. Wine programs that share a
# prefix must share a display, so every test that opens windows runs this way.
# The programs run in a Wine virtual desktop, or with --bare-x straight on the
# X server with no window manager. With --dpi, the display has that DPI
# (HKCU\Control Panel\Desktop LogPixels; 144 is a laptop at 150 %). The
# program's exit code is passed on.
# Usage: tools/wine-isolated.sh [--bare-x] [--dpi DPI] PREFIX PROGRAM.exe [ARG...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
desktop=yes
dpi=96
if [ "$1" = "--bare-x" ]; then
  desktop=no
  shift
fi
if [ "$1" = "--dpi" ]; then
  dpi=$2
  shift 2
fi
prefix=$(realpath -m "$1")
shift
shared="$here/../build/wineprefix"
"$here/wine-prefix.sh" "$shared"
if [ ! -f "$prefix/.korvane-ready" ]; then
  "$here/wine-private-prefix.sh" "$shared" "$prefix"
  # A virtual desktop brings Wine's own taskbar, whose notification area
  # answers at once; on a bare X server each tray call waits for a time-out.
  # The window at 300 % (1200 x 720 pixels of picture) needs the whole Xvfb.
  size=1024x768
  [ "$dpi" -le 240 ] || size=1280x1024
  if [ "$desktop" = yes ]; then
    cat >>"$prefix/user.reg" <<REG

[Software\\\\Wine\\\\Explorer] 0
"Desktop"="Default"

[Software\\\\Wine\\\\Explorer\\\\Desktops] 0
"Default"="$size"
REG
  fi
  [ "$dpi" = 96 ] || printf '\n[Control Panel\\\\Desktop] 0\n"LogPixels"=dword:%08x\n' "$dpi" >>"$prefix/user.reg"
fi
export KORVANE_WINEPREFIX="$prefix"
status=0
"$here/xvfb-session.sh" "$here/wine-run.sh" "$@" || status=$?
WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
exit $status
