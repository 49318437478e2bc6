# Sourced by the scripts that run Windows programs: a private X display and a ready Wine prefix.

# start_private_display: an Xvfb of our own, exported as DISPLAY, its process in XVFB_PID. Windows the programs
# create need a display, and none may reach the user's or another run's. Xvfb picks the number itself
# (-displayfd): it binds the first number whose sockets are free, the abstract one included, which every root on
# the machine shares (a chroot sees none of the machine's socket files), and writes the number only once it
# accepts connections. Choosing a number here and starting Xvfb on it would race with every other run.
start_private_display() {
    local work number status=0
    work=$(mktemp -d "${TMPDIR:-/tmp}/quor-display.XXXXXX")
    mkfifo -m 600 "$work/number"
    # Every simulator's desktop has an explorer of its own, which stays a while after the simulator ends:
    # parallel tests pass Xvfb's default of 256 clients, and a refused program then cannot make a window (or
    # ends at once).
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -maxclients 2048 -nolisten tcp \
        3>"$work/number" >"$work/xvfb.log" 2>&1 &
    XVFB_PID=$!
    # The read ends at the number, or at end of file when Xvfb ends without one.
    read -r -t 60 number <"$work/number" || status=$?
    if [ "$status" -ne 0 ] || ! [[ "$number" =~ ^[0-9]+$ ]] || ! kill -0 "$XVFB_PID" 2>/dev/null; then
        echo "no private X display: Xvfb did not come up${number:+ (it said display $number)}" >&2
        sed 's/^/    Xvfb: /' "$work/xvfb.log" | tail -n 20 >&2
        kill "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=
        rm -rf "$work"
        return 1
    fi
    rm -rf "$work"
    export DISPLAY=":$number"
}

# prepare_wine_prefix WINE_RUN: the build tree's prefix (WINEPREFIX), created once, with one wineserver
# kept for the whole session.
prepare_wine_prefix() {
    local wine=$1
    # The first start of a prefix takes seconds.
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "preparing the Wine prefix $WINEPREFIX (once per build tree) ..."
        "$wine" wineboot -i >/dev/null 2>&1
    fi
    wineserver -p >/dev/null 2>&1 || true
    # No window manager runs here, and Wine waits 2 s for one at every hide of a window it lets one manage:
    # keep every window unmanaged.
    grep -q '"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null ||
        "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
    # A program that crashes ends with its backtrace on its standard error, rather than in Wine's crash dialog,
    # which holds every thread of the program until someone closes it: the test sees the crash, and at once.
    grep -q '"ShowCrashDialog"=dword:00000000' "$WINEPREFIX/user.reg" 2>/dev/null ||
        "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
    # Wine's own background processes start with the first program of a server and inherit its handles:
    # start them here, away from the pipes through which the tests' output is read.
    "$wine" wineboot >/dev/null 2>&1 || true
}

# end_wine_server: ends the Wine server of WINEPREFIX.
end_wine_server() {
    wineserver -k >/dev/null 2>&1 || true
}

# begin_own_session BUILD_DIR NAME: a private display and the build tree's prefix wineprefix-NAME, ready, both
# ended when the script exits. A prefix of its own, because ending a session ends its Wine server, which would
# take a test run in the tree's own prefix down with it.
begin_own_session() {
    export WINEPREFIX="$1/wineprefix-$2"
    trap end_session EXIT
    start_private_display
    prepare_wine_prefix "$1/wine-run"
}

end_session() {
    end_wine_server
    [ -z "${XVFB_PID:-}" ] || kill "$XVFB_PID" 2>/dev/null || true
}
