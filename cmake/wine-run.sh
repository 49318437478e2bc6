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
# Debian's Wine has no preloader to reserve the addresses that Windows fixes (the shared user data at 0x7ffe0000)
# before anything else is mapped, and with a randomised layout about one start in 3,000 finds one taken ("failed
# to map the shared user data") and ends at once. Without randomisation the layout is the same at every start.
exec setarch "$(uname -m)" -R "$wine" "$@"
