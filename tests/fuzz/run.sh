#!/usr/bin/env bash
# run.sh PROGRAM_DIR SECONDS [TARGET...]: runs each fuzz target (all that PROGRAM_DIR was built with when none is
# named) for SECONDS over its seed corpus in tests/fuzz/corpus/TARGET. What a run adds goes to PROGRAM_DIR/corpus/TARGET, never into the tree; a
# broken property or a sanitizer report stops the run and fails it, its input saved in PROGRAM_DIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
programs=$(cd "$1" && pwd) seconds=$2
shift 2
[ $# -gt 0 ] || set -- $(cat "$programs/fuzz-targets")
status=0
for target in "$@"; do
    seeds=$here/corpus/$target found=$programs/corpus/$target
    mkdir -p "$found"
    echo "$target: $(ls "$seeds" | wc -l) seeds, $(ls "$found" | wc -l) found before, ${seconds} s"
    if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
         "$programs/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
         -artifact_prefix="$programs/$target-" "$found" "$seeds" 2>"$programs/$target.log"; then
        tail -n 60 "$programs/$target.log" >&2
        echo "$target: FAILED (whole output: $programs/$target.log)" >&2
        status=1
        continue
    fi
    grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$programs/$target.log" | tr -s ' \n' ' '
    echo "; corpus now $(ls "$found" | wc -l) found + $(ls "$seeds" | wc -l) seeds"
done
exit $status
