#!/usr/bin/env bash
# Installs, with apt-get, whatever of the toolchain this machine lacks: the cross compiler and Wine for the
# add-on and its tests, and the native compiler with its sanitizer runtimes for the platform-free tests.
# With the argument "bench", also the peers that the benchmarks measure beside ours (curl, coreutils).
set -euo pipefail
need=()
if [ "${1:-}" = bench ]; then
    command -v curl >/dev/null || need+=(curl)
    command -v base64 >/dev/null || need+=(coreutils)
fi
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
command -v x86_64-w64-mingw32-windres >/dev/null || need+=(binutils-mingw-w64-x86-64)
{ command -v wine64 || [ -x /usr/lib/wine/wine64 ]; } >/dev/null 2>&1 || need+=(wine64)
command -v wineserver >/dev/null || need+=(wine)
command -v Xvfb >/dev/null || need+=(xvfb xauth)
# The screens scenario: an X server of its own with the monitors it sets, and its work area set on it.
command -v Xephyr >/dev/null || need+=(xserver-xephyr)
command -v xprop >/dev/null || need+=(x11-utils)
command -v cmake >/dev/null || need+=(cmake)
command -v python3 >/dev/null || need+=(python3)
# The reference rendering service renders with OpenCV and NumPy.
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/image-python" -c "" 2>/dev/null || need+=(python3-opencv)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
command -v make >/dev/null || need+=(make)
# The page tests and the demo: Node with npm, and Debian's Chromium (no browser build is ever downloaded).
command -v node >/dev/null || need+=(nodejs)
command -v npm >/dev/null || need+=(npm)
[ -x /usr/bin/chromium ] || need+=(chromium)
# Debian's g++ brings AddressSanitizer, UndefinedBehaviorSanitizer and ThreadSanitizer with its libgcc-N-dev;
# a g++ from elsewhere may lack them, so look for the runtimes themselves.
if ! command -v g++ >/dev/null; then
    need+=(g++)
else
    for runtime in libasan.so libubsan.so libtsan.so; do
        if [ "$(g++ -print-file-name=$runtime)" = "$runtime" ]; then
            need+=("libgcc-$(g++ -dumpversion | cut -d. -f1)-dev")
            break
        fi
    done
fi
# clang builds the platform-free parts under the sanitizers and the fuzz targets; its runtimes (sanitizers,
# libFuzzer) come in libclang-rt-14-dev.
command -v clang++ >/dev/null || need+=(clang)
clang_runtimes=$(clang++ -print-resource-dir 2>/dev/null || true)/lib/linux
for runtime in asan ubsan_standalone tsan fuzzer; do
    if [ ! -f "$clang_runtimes/libclang_rt.$runtime-x86_64.a" ]; then
        need+=(libclang-rt-14-dev)
        break
    fi
done
if [ ${#need[@]} -gt 0 ]; then
    echo "installing: ${need[*]}"
    sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${need[@]}"
fi
# playwright-core and @axe-core/playwright, exactly as package-lock.json pins them.
if [ ! -f "$root/node_modules/.package-lock.json" ] || [ "$root/package-lock.json" -nt "$root/node_modules/.package-lock.json" ]; then
    echo "installing the page tests' npm packages (npm ci)"
    (cd "$root" && npm ci --no-audit --no-fund --loglevel=error)
fi
