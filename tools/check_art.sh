#!/bin/sh
# Checks that the committed artwork in res/ is exactly what tools/gen_art.py draws.
# Usage: check_art.sh [REPO_ROOT]   (defaults to the folder above this script)
set -u

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
python=/usr/bin/python3
if [ ! -x "$python" ]; then
  echo "check_art: $python not found (install python3 and python3-pil)" >&2
  exit 1
fi

tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT INT TERM

if ! "$python" "$root/tools/gen_art.py" "$tmp"; then
  echo "check_art: gen_art.py failed" >&2
  exit 1
fi

status=0
# The pictures of the larger display scales are whatever the generator draws, and
# res/ must hold those and no others.
scaled=$(cd "$tmp" && ls layout-*.png 2>/dev/null)
for f in $(cd "$root/res" && ls layout-*.png 2>/dev/null); do
  if [ ! -f "$tmp/$f" ]; then
    echo "check_art: res/$f is not drawn by tools/gen_art.py" >&2
    status=1
  fi
done
for f in app.ico disabled.ico layout.bmp $scaled; do
  if [ ! -f "$root/res/$f" ]; then
    echo "check_art: res/$f is missing" >&2
    status=1
  elif [ ! -f "$tmp/$f" ]; then
    echo "check_art: gen_art.py did not write $f" >&2
    status=1
  elif ! cmp -s "$tmp/$f" "$root/res/$f"; then
    echo "check_art: res/$f differs from what tools/gen_art.py draws; run: $python tools/gen_art.py res" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "check_art: res/ artwork matches the generator"
exit "$status"
