#!/bin/sh
# Runs the window end-to-end tests in a Wine session of their own.
# Usage: run-e2e.sh PREFIX window_e2e.exe Korvane.exe
exec "$(dirname "$0")/../../tools/wine-isolated.sh" "$@"
