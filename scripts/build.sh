#!/usr/bin/env bash
# build.sh VERSION BUILD_DIR JOBS [SCENARIO_VERSIONS]: configures and builds one host version, then lays out
# dist/ACnn. The Archicad 29 tree also builds the tests, and registers the scenarios against each version of
# SCENARIO_VERSIONS (space-separated; default: 29 only), whose trees are BUILD_DIR's siblings ACnn.
set -euo pipefail
version=$1 dir=$2 jobs=${3:-2} scenario_versions=${4:-$1}
root=$(cd "$(dirname "$0")/.." && pwd)
tests=OFF
[ "$version" = 29 ] && tests=ON
cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DQR_HOST_VERSION="$version" -DCMAKE_BUILD_TYPE=Release -DQR_BUILD_TESTS=$tests \
    -DQR_SCENARIO_VERSIONS="${scenario_versions// /;}" >/dev/null
cmake --build "$dir" -j "$jobs"
dist="$root/dist/AC$version"
mkdir -p "$dist/html"
cp "$dir/bin/QuorRender_AC$version.apx" "$dist/"
cp "$root/html/index.html" "$root/html/key.html" "$dist/html/"
