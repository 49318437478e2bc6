#!/usr/bin/env bash
# run-tests.sh BUILD_DIR CORES: runs every test of one build tree under Wine, on a private X display. The
# scenarios against the other versions run in those trees' Wine prefixes (BUILD_DIR's siblings ACnn): each is
# prepared here too, and each Wine server ended with the session.
set -euo pipefail
dir=$(cd "$1" && pwd) cores=${2:-2}
# Most tests wait more than they compute (for Wine to start a program, for a server, for a time-out): twice as
# many at once as the cores keeps a small machine busy. Every scenario runs simulators with desktops of their own,
# each drawn by an explorer of its own, on the one X display: eight tests at once keep those processes, and a
# loaded machine, within bounds.
max_jobs=8
jobs=$((2 * cores))
[ "$jobs" -le "$max_jobs" ] || jobs=$max_jobs
. "$(dirname "$0")/session.sh"
prefixes=("$dir/wineprefix")
for tree in "$(dirname "$dir")"/AC[0-9][0-9]; do
    if [ "$tree" != "$dir" ] && [ -x "$tree/wine-run" ]; then prefixes+=("$tree/wineprefix"); fi
done
# The screens scenario's simulators change the monitors of their Wine server: they have a prefix of their own.
prefixes+=("$dir/wineprefix-screens")
# So do the tests that start a thousand requests at once, one at a time: Wine, when several processes of one
# server make threads at once, now and then makes one that never runs, and a request then never ends.
prefixes+=("$dir/wineprefix-load")
end_all_sessions() {
    for prefix in "${prefixes[@]}"; do WINEPREFIX="$prefix" end_wine_server; done
    end_session
}
trap end_all_sessions EXIT
start_private_display
pids=()
for prefix in "${prefixes[@]}"; do
    tree=$(dirname "$prefix")
    ( export WINEPREFIX="$prefix"; prepare_wine_prefix "$tree/wine-run" ) &
    pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
export WINEPREFIX="$dir/wineprefix"
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
