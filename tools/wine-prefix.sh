#!/bin/sh
# Creates a Wine prefix at $1 once (20-60 s), safe when several tests ask at once.
# Pointer acceleration is turned off so that relative moves arrive unscaled.
set -eu
prefix=$(realpath -m "$1")  # Wine refuses a relative prefix
[ -f "$prefix/.korvane-ready" ] && exit 0
mkdir -p "$prefix"
exec 9>"$prefix.lock"
flock 9
[ -f "$prefix/.korvane-ready" ] && exit 0
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1 || true
wine reg add 'HKCU\Control Panel\Mouse' /v MouseSpeed /t REG_SZ /d 0 /f >/dev/null 2>&1
wine reg add 'HKCU\Control Panel\Mouse' /v MouseThreshold1 /t REG_SZ /d 0 /f >/dev/null 2>&1
wine reg add 'HKCU\Control Panel\Mouse' /v MouseThreshold2 /t REG_SZ /d 0 /f >/dev/null 2>&1
wineserver -w
touch "$prefix/.korvane-ready"
