#!/usr/bin/env bash
# run-tests.sh BUILD_DIR JOBS: runs every test of one build tree under Wine, on a private X display.
set -euo pipefail
dir=$(cd "$1" && pwd) jobs=${2:-2}
. "$(dirname "$0")/session.sh"
export WINEPREFIX="$dir/wineprefix"
trap end_session EXIT
start_private_display 90 150
prepare_wine_prefix "$dir/wine-run"
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
