#!/bin/sh
# Runs the window end-to-end tests in a Wine session of their own.
# Usage: run-e2e.sh [--bare-x | --dpi DPI] PREFIX window_e2e.exe [gtest flags] Korvane.exe [bare-x | DPI]
exec "$(dirname "$0")/../../tools/wine-isolated.sh" "$@"
