#!/usr/bin/env bash
# demo.sh BUILD_DIR VERSION: runs that version's add-on through a user session in the host simulator, its pages
# in headless Chromium.
set -euo pipefail
dir=$(cd "$1" && pwd) version=${2:-29}
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/session.sh"
# A prefix of its own: ending this session ends its Wine server, which would take a test run in the tree's
# own prefix down with it.
export WINEPREFIX="$dir/wineprefix-demo"
trap end_session EXIT
start_private_display 151 200
prepare_wine_prefix "$dir/wine-run"
QR_WINE="$dir/wine-run" QR_HOSTSIM="$dir/bin/hostsim.exe" QR_ADDON="$root/dist/AC$version/QuorRender_AC$version.apx" \
    DEMO_OUTPUT="$root/build/demo" node "$root/scripts/demo.js"
