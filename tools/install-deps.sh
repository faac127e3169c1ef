#!/bin/sh
# Installs, on Debian, every package that building and testing Korvane needs.
# Quiet and quick when everything is already there.
set -eu

PACKAGES="make cmake g++ clang clang-format libclang-rt-14-dev googletest libbenchmark-dev
  mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  wine wine64 wine32:i386 xvfb xauth xdotool x11-utils imagemagick
  python3 python3-pil fonts-dejavu-core locales gcovr"

# The user-interface language tests run Wine under these locales: Japanese
# for the Japanese texts, French for a language that Korvane has no texts in.
ensure_locales() {
  for wanted in ja_JP fr_FR; do
    locale -a 2>/dev/null | grep -qix "$wanted.utf-\{0,1\}8" && continue
    echo "install-deps: generating the $wanted.UTF-8 locale"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    grep -q "^$wanted.UTF-8 UTF-8" /etc/locale.gen 2>/dev/null ||
      echo "$wanted.UTF-8 UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null
  done
}

missing=""
for p in $PACKAGES; do
  # dpkg-query knows wine32:i386 only once the i386 architecture is added.
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
if [ -z "$missing" ]; then
  ensure_locales
  exit 0
fi

echo "install-deps: installing:$missing"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing
ensure_locales
