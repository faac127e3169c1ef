#!/bin/sh
# Runs a Windows program under Wine in the project's own prefix (build/wineprefix,
# or $KORVANE_WINEPREFIX), creating the prefix once; the program's exit code is
# passed on. Used as CMake's cross-compiling emulator and by the end-to-end tests.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX="${KORVANE_WINEPREFIX:-$here/../build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
"$here/wine-prefix.sh" "$WINEPREFIX"
exec wine "$@"
