#!/usr/bin/env bash
# run-tests.sh BUILD_DIR JOBS: runs every test of one build tree under Wine, on a private X display.
set -euo pipefail
dir=$(cd "$1" && pwd) jobs=${2:-2}
# Every scenario runs simulators with desktops of their own on the one X display; past about eight tests at
# once, Wine's own waits (for a desktop, for a process's end) now and then run out on a loaded machine.
max_jobs=8
[ "$jobs" -le "$max_jobs" ] || jobs=$max_jobs
. "$(dirname "$0")/session.sh"
export WINEPREFIX="$dir/wineprefix"
trap end_session EXIT
start_private_display 90 150
prepare_wine_prefix "$dir/wine-run"
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
