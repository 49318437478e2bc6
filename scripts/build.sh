#!/usr/bin/env bash
# build.sh VERSION BUILD_DIR JOBS: configures and builds one host version, then lays out dist/ACnn.
set -euo pipefail
version=$1 dir=$2 jobs=${3:-2}
root=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
        -DQR_HOST_VERSION="$version" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$dir" -j "$jobs"
dist="$root/dist/AC$version"
mkdir -p "$dist/html"
cp "$dir/bin/QuorRender_AC$version.apx" "$dist/"
rm -rf "$dist/html"
mkdir -p "$dist/html"
cp "$root"/html/* "$dist/html/"
