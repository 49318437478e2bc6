#!/usr/bin/env bash
# run.sh BUILD_DIR: every benchmark against one build tree, on a private X display and a Wine prefix of its own.
set -euo pipefail
dir=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/session.sh"
begin_own_session "$dir" bench
python3 "$root/bench/run.py" "$dir"
