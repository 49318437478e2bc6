#!/usr/bin/env bash
# demo.sh BUILD_DIR VERSION: runs that version's add-on through a user session in the host simulator, its pages
# in headless Chromium.
set -euo pipefail
dir=$(cd "$1" && pwd) version=${2:-29}
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/session.sh"
begin_own_session "$dir" demo
# The build tree's own add-on, with its pages beside it as in dist/; the screenshots go beside the build trees.
QR_WINE="$dir/wine-run" QR_HOSTSIM="$dir/bin/hostsim.exe" QR_ADDON="$dir/bin/QuorRender_AC$version.apx" \
    DEMO_OUTPUT="$(dirname "$dir")/demo" node "$root/scripts/demo.js"
