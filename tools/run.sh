#!/bin/sh
# Starts Korvane.exe under Wine on the current display, or, when there is none,
# on a private Xvfb inside a Wine desktop of its own, saves a screenshot of it
# to build/screenshot.png, and ends it.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
exe="$here/../build/win64/app/Korvane.exe"
if [ -n "${DISPLAY:-}" ]; then
  exec "$here/wine-run.sh" "$exe"
fi

prefix="$here/../build/run-prefix"
shot="$here/../build/screenshot.png"
"$here/wine-prefix.sh" "$here/../build/wineprefix"
[ -d "$prefix" ] || "$here/wine-private-prefix.sh" "$here/../build/wineprefix" "$prefix"
cat >"$prefix.session" <<SESSION
#!/bin/sh
set -u
export WINEPREFIX="$prefix" WINEDEBUG=-all
wine explorer /desktop=Korvane,480x320 "$exe" &
i=0
until xdotool search --name '^Korvane\$' >/dev/null 2>&1 || [ \$i -ge 60 ]; do sleep 1; i=\$((i + 1)); done
sleep 2
import -window root -crop 480x320+0+0 "$shot"
wineserver -k
wait
SESSION
chmod +x "$prefix.session"
"$here/xvfb-session.sh" "$prefix.session"
echo "run: no display; Korvane.exe ran on a private Xvfb, screenshot saved to $(cd "$(dirname "$shot")" && pwd)/screenshot.png"
