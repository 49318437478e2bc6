#!/usr/bin/env bash
# run-tsan.sh SOURCE_DIR BUILD_DIR: builds the task engine's tests natively with ThreadSanitizer and runs
# them; any report of a data race or lock-order inversion fails the run.
set -euo pipefail
source_dir=$1 build_dir=$2
if ! command -v g++ >/dev/null; then
    echo "http_engine_tsan: the native C++ compiler g++ is missing (Debian package g++; scripts/ensure-deps.sh installs it)" >&2
    exit 1
fi
if [ "$(g++ -print-file-name=libtsan.so)" = libtsan.so ]; then
    echo "http_engine_tsan: g++ has no ThreadSanitizer runtime libtsan.so (Debian's g++ brings it; scripts/ensure-deps.sh installs it)" >&2
    exit 1
fi
cmake -S "$source_dir/tests/http/native" -B "$build_dir" -DQR_SOURCE="$source_dir" \
      -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build_dir" -j 4 >/dev/null
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" "$build_dir/http_engine_tests_tsan"
