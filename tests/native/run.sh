#!/usr/bin/env bash
# run.sh BUILD_DIR [CXX]: builds the native sanitized programs of tests/native (GoogleTest once for all).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1 cxx=${2:-g++}
if ! command -v "$cxx" >/dev/null; then
    echo "native sanitizer tests: the native C++ compiler $cxx is missing (Debian package g++; scripts/ensure-deps.sh installs it)" >&2
    exit 1
fi
for runtime in libasan.so libubsan.so; do
    if [ "$("$cxx" -print-file-name=$runtime)" = "$runtime" ]; then
        echo "native sanitizer tests: $cxx has no sanitizer runtime $runtime (Debian's g++ brings it; scripts/ensure-deps.sh installs it)" >&2
        exit 1
    fi
done
cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE= >/dev/null
cmake --build "$build" -j 4 >/dev/null
