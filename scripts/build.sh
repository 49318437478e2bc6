#!/usr/bin/env bash
# build.sh BUILD_DIR JOBS: one configure and one build of all five host versions (BUILD_DIR/AC25 ... AC29, laid
# out in dist/AC25 ... AC29); the Archicad 29 tree also builds the tests.
set -euo pipefail
dir=$1 jobs=${2:-2}
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j "$jobs"
