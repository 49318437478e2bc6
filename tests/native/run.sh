#!/usr/bin/env bash
# run.sh BUILD_DIR [CXX]: builds the native programs of tests/native with clang (GoogleTest once for all):
# the sanitized tests and the fuzz targets.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1 cxx=${2:-clang++}
if ! command -v "$cxx" >/dev/null; then
    echo "native sanitizer tests: the native C++ compiler $cxx is missing (scripts/ensure-deps.sh installs it)" >&2
    exit 1
fi
for runtime in asan ubsan_standalone tsan fuzzer; do
    file=libclang_rt.$runtime-x86_64.a
    if [ "$("$cxx" -print-file-name="$file")" = "$file" ] && [ ! -f "$("$cxx" -print-resource-dir)/lib/linux/$file" ]; then
        echo "native sanitizer tests: $cxx has no runtime $file (scripts/ensure-deps.sh installs it)" >&2
        exit 1
    fi
done
cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE= >/dev/null
cmake --build "$build" -j "${NATIVE_JOBS:-4}" >/dev/null
