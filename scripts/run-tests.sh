#!/usr/bin/env bash
# run-tests.sh BUILD_DIR JOBS: runs every test of one build tree under Wine, on a private X display.
set -euo pipefail
dir=$(cd "$1" && pwd) jobs=${2:-2}
export WINEPREFIX="$dir/wineprefix"
wine="$dir/wine-run"

# A display of our own: windows the tests create need one, and nothing may reach the user's.
display=""
for n in $(seq 90 150); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display

cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

# The first start of a prefix takes seconds; do it once, then keep one wineserver for the whole run.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot -i >/dev/null 2>&1
fi
wineserver -p >/dev/null 2>&1 || true
# Wine's own background processes start with the first program of a server and inherit its handles: start
# them here, away from the pipes through which CTest reads each test's output.
"$wine" wineboot >/dev/null 2>&1 || true

ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
