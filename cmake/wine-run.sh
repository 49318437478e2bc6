#!/usr/bin/env bash
# Runs a Windows program under Wine with the settings every test and tool here relies on.
# WINEPREFIX comes from the caller (one prefix per build tree).
set -e
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEDEBUG="${WINEDEBUG:--all}"
export LC_ALL=C.UTF-8
if command -v wine64 >/dev/null 2>&1; then wine=wine64
elif [ -x /usr/lib/wine/wine64 ]; then wine=/usr/lib/wine/wine64
else wine=wine
fi
exec "$wine" "$@"
