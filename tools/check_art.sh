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
for f in app.ico disabled.ico layout.bmp $scaled picture_digests.h; do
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
# The digests that the tests compare the window with are those of the pictures in
# res/ as Pillow reads them, a decoder that is neither Windows' nor the program's.
if ! "$python" - "$root/res" <<'CHECK'
import hashlib, os, re, sys
from PIL import Image
res = sys.argv[1]
with open(os.path.join(res, "picture_digests.h"), encoding="ascii") as f:
    rows = re.findall(r'\{(\d+), "([^"]+)", (\d+), (\d+), "([0-9a-f]{64})"\}', f.read())
pictures = sorted(f for f in os.listdir(res) if f == "layout.bmp" or re.fullmatch(r"layout-\d+\.png", f))
status = 0
if sorted(row[1] for row in rows) != pictures:
    print("check_art: res/picture_digests.h names %s, res/ holds %s" % (sorted(row[1] for row in rows), pictures),
          file=sys.stderr)
    status = 1
for dpi, name, width, height, digest in rows:
    path = os.path.join(res, name)
    if not os.path.exists(path):
        continue
    with Image.open(path) as picture:
        seen = hashlib.sha256(picture.convert("RGB").tobytes()).hexdigest()
        size = picture.size
    if size != (int(width), int(height)) or seen != digest:
        print("check_art: res/%s is %d x %d with digest %s; res/picture_digests.h says %s x %s, %s"
              % (name, size[0], size[1], seen, width, height, digest), file=sys.stderr)
        status = 1
sys.exit(status)
CHECK
then
  status=1
fi
[ "$status" -eq 0 ] && echo "check_art: res/ artwork matches the generator"
exit "$status"
