#!/usr/bin/env bash
# demo.sh BUILD_DIR: runs the add-on through a short user session in the host simulator.
set -euo pipefail
dir=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="$dir/wineprefix"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "preparing the Wine prefix (once per build tree) ..."
    "$dir/wine-run" wineboot -i >/dev/null 2>&1
fi
display=""
for n in $(seq 151 200); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
DISPLAY=$display QR_WINE="$dir/wine-run" QR_HOSTSIM="$dir/bin/hostsim.exe" \
    QR_ADDON="$root/dist/AC29/QuorRender_AC29.apx" PYTHONPATH="$root/tests/lib" PYTHONDONTWRITEBYTECODE=1 \
    python3 "$root/scripts/demo.py"
