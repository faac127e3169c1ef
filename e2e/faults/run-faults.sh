#!/bin/sh
# Runs the fault probe in a Wine prefix of its own under the locale of the
# user-interface language asked for; Wine gives that language to the probe
# and to every program it starts; with --dpi, on a display of that DPI.
# Usage: run-faults.sh [--dpi DPI] PREFIX en|ja PROBE [ARG...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
scale=""
if [ "$1" = "--dpi" ]; then
  scale="--dpi $2"
  shift 2
fi
prefix=$1
language=$2
shift 2
# The shared prefix that ours is copied from is made under a neutral locale.
LANG=C.UTF-8 LC_ALL=C.UTF-8 "$here/../../tools/wine-prefix.sh" "$here/../../build/wineprefix"
case $language in
  ja) locale=ja_JP.UTF-8 ;;
  *) locale=C.UTF-8 ;;
esac
# shellcheck disable=SC2086
LANG=$locale LC_ALL=$locale exec "$here/../../tools/wine-isolated.sh" $scale "$prefix" "$@"
