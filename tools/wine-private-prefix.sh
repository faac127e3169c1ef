#!/bin/sh
# Makes DEST a private Wine prefix: a hard-link copy of the project's prefix
# SHARED (quick, and small on disk) with registry files of its own, which Wine
# rewrites. Safe while SHARED is in use: Wine's registry temp files, which come
# and go as it saves, are not copied.
# Usage: tools/wine-private-prefix.sh SHARED DEST
set -eu
shared=$(realpath "$1")
dest=$(realpath -m "$2")
rm -rf "$dest"
mkdir -p "$dest"
for entry in "$shared"/* "$shared"/.[!.]*; do
  [ -e "$entry" ] || continue
  case "$entry" in
    *.reg | *.tmp | */wineserver) ;;
    *) cp -al "$entry" "$dest/" ;;
  esac
done
for reg in "$shared"/*.reg; do
  cp "$reg" "$dest/"
done
