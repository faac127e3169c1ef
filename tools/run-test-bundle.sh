#!/bin/sh
# Runs a Windows test bundle as a Windows user would: unpacked into a fresh
# folder outside the build tree, whose name holds what user folders may and
# cmd and narrowed paths get wrong (Cyrillic and Polish letters, ! % & ^ and
# spaces), `wine cmd /c run-tests.cmd` there, in a Wine prefix made for it
# alone and on an Xvfb of its own. The prefix is set up as
# a Windows PC is: a desktop with a taskbar (Wine's virtual desktop) and the
# XInput libraries looked for in a program's own folder before the system's,
# which Wine otherwise skips in favour of its built-in ones. Passes when
# run-tests.cmd exits with 0, its closing line shows no failure, the
# screen-saver parameter that Korvane changes is back as it was, and nothing
# was written outside the bundle's folder and the temporary folder.
# The output and the logs are kept in LOG_DIR. With ja or fr, the run is that
# of a Windows whose user-interface language is Japanese or French (Wine takes
# it from the locale): the fault tests of behaviour must pass in every
# language, and the texts tests only in their own, skipping elsewhere. With a
# DPI, the prefix's display has it (144: a laptop at 150 %).
# Usage: tools/run-test-bundle.sh BUNDLE.zip LOG_DIR [en|ja|fr] [DPI]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bundle=$(realpath "$1")
logs=$(realpath -m "$2")
dpi=${4:-96}
work=$(mktemp -d /tmp/korvane-bundle.XXXXXX)
trap 'WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT INT TERM
name=$(basename "$bundle" .zip)
# The programs that must pass, and those that must skip saying why, in each
# language.
case ${3:-en} in
  ja) locale=ja_JP.UTF-8 label="$name (Japanese)"
      passing="faults_e2e faults_japanese_e2e" skipping="faults_english_e2e" ;;
  fr) locale=fr_FR.UTF-8 label="$name (French)"
      passing="faults_e2e" skipping="faults_english_e2e faults_japanese_e2e" ;;
  *) locale=C.UTF-8 label=$name
     passing="faults_e2e faults_english_e2e" skipping="faults_japanese_e2e" ;;
esac
[ "$dpi" = 96 ] || label="$label at $dpi DPI"
folder="$work/Тесты Zażółć !%&^ 1"
rm -rf "$logs"
mkdir -p "$logs" "$folder"
(cd "$folder" && unzip -q "$bundle")

export WINEPREFIX="$work/prefix" WINEDEBUG=-all
started=$(date +%s)
LANG=C.UTF-8 LC_ALL=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 || true
wineserver -w
cat >>"$WINEPREFIX/user.reg" <<'REG'

[Software\\Wine\\DllOverrides] 0
"xinput1_3"="native,builtin"
"xinput1_4"="native,builtin"

[Software\\Wine\\Explorer] 0
"Desktop"="Default"

[Software\\Wine\\Explorer\\Desktops] 0
"Default"="1024x768"
REG
printf '\n[Control Panel\\\\Desktop] 0\n"LogPixels"=dword:%08x\n' "$dpi" >>"$WINEPREFIX/user.reg"
echo "test bundle $label: prefix made in $(( $(date +%s) - started )) s"

# Whatever the run writes outside the bundle's folder and the temporary
# folder shows up against this mark.
touch "$work/mark"
sleep 1
status=0
# The session starts with the screen-saver parameter that Korvane sets the
# other way, and must end with it as it was: window_e2e.exe, asked, exits
# with the value that a new process reads. Wine's own messages go to
# wine.txt; the Wine session ends before its Xvfb.
cat >"$work/session.sh" <<'SESSION'
#!/bin/sh
wine reg add 'HKCU\Control Panel\Desktop' /v BlockSendInputResets /t REG_SZ /d 1 /f >/dev/null 2>&1
wine cmd /c run-tests.cmd
status=$?
wine window_e2e.exe --read-blocksendinputresets
echo "screen-saver parameter after the run: $?" >&2
wine reg query 'HKCU\Control Panel\Desktop' /v LogPixels >&2
wineserver -k
exit $status
SESSION
(cd "$folder/$name" &&
  LANG=$locale LC_ALL=$locale "$here/xvfb-session.sh" sh "$work/session.sh") \
  >"$logs/run-tests.txt" 2>"$logs/wine.txt" || status=$?
sed 's/\r$//' "$logs/run-tests.txt" | sed "s/^/$label: /"
cp -r "$folder/$name/logs" "$folder/$name/results.txt" "$logs/" 2>/dev/null || true
echo "test bundle $label: ran in $(( $(date +%s) - started )) s, exit code $status"

last=$(sed 's/\r$//' "$logs/run-tests.txt" | grep -v '^$' | tail -n 1)
if ! echo "$last" | grep -Eq '^[0-9]+ passed, 0 failed(, [0-9]+ skipped)?$'; then
  echo "test bundle $label: FAIL: its closing line is \"$last\"" >&2; exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "test bundle $label: FAIL: run-tests.cmd exited with $status" >&2; exit 1
fi
lines=$(sed 's/\r$//' "$logs/run-tests.txt")
for program in $passing; do
  if ! echo "$lines" | grep -qx "$program: passed"; then
    echo "test bundle $label: FAIL: $program did not pass" >&2; exit 1
  fi
done
for program in $skipping; do
  if ! echo "$lines" | grep -q "^$program: skipped: .*shows "; then
    echo "test bundle $label: FAIL: $program did not skip for the language" >&2; exit 1
  fi
done
# Wine has no foreground lock and does not stretch windows: every check holds.
if echo "$lines" | grep -q ': passed, with checks skipped'; then
  echo "test bundle $label: FAIL: checks were skipped" >&2; exit 1
fi
if [ "$(sed 's/\r$//' "$logs/results.txt" | grep -v '^$' | tail -n +2)" != "$(echo "$lines" | grep -v '^$')" ]; then
  echo "test bundle $label: FAIL: results.txt does not hold the run's lines after the Windows version" >&2
  exit 1
fi
if ! grep -qi "LogPixels.*0x$(printf %x "$dpi")\b" "$logs/wine.txt"; then
  echo "test bundle $label: FAIL: the display was not at $dpi DPI" >&2; exit 1
fi
if ! grep -q '^screen-saver parameter after the run: 1$' "$logs/wine.txt"; then
  echo "test bundle $label: FAIL: the run did not put the screen-saver parameter back" >&2; exit 1
fi
# Wine's own registry files and the users' temporary folders aside.
written=$(find "$work/prefix/drive_c" -newer "$work/mark" -type f \
  ! -path "*/AppData/Local/Temp/*" ! -path "*/windows/temp/*" | sed "s|$work/prefix/||")
if [ -n "$written" ]; then
  echo "test bundle $label: FAIL: written outside its folder and the temporary folder:" >&2
  echo "$written" >&2; exit 1
fi
