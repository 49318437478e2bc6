#!/usr/bin/env bash
# run.sh BUILD_DIR: every benchmark against one build tree, on a private X display and the tree's Wine prefix.
set -euo pipefail
dir=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/session.sh"
# A prefix of its own: ending this session ends its Wine server, which would take a test run in the tree's
# own prefix down with it.
export WINEPREFIX="$dir/wineprefix-bench"
trap end_session EXIT
start_private_display 150 210
prepare_wine_prefix "$dir/wine-run"
python3 "$root/bench/run.py" "$dir"
