#!/usr/bin/env bash
# run.sh BUILD_DIR [CXX]: builds the Base64 test natively with sanitizers and runs it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1 cxx=${2:-g++}
cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE= >/dev/null
cmake --build "$build" -j 4 >/dev/null
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
exec "$build/codecs_base64_native"
