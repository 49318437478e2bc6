#!/usr/bin/env bash
# fresh-debian-check.sh: runs the README's two commands, `make demo` then `make test`, as a new user would, on
# a fresh minimal Debian bookworm (a debootstrap minbase with only make, git and ca-certificates added), from
# a clone of this repository's HEAD, with an empty environment. Prints the demo's screenshots and CTest's
# summary and exits with the run's status. Needs root and takes minutes; not part of `make test`.
#
# The debootstrap base is made once and kept in QR_FRESH_CACHE (default /var/cache/quor-fresh-debian);
# every run works on a pristine copy of it, removed afterwards (QR_FRESH_KEEP=1 keeps it for a look).
# The Debian mirror is the one apt uses on this machine; QR_DEBIAN_MIRROR overrides it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
suite=bookworm
cache=${QR_FRESH_CACHE:-/var/cache/quor-fresh-debian}
base=$cache/$suite-minbase
log=$cache/last-make-test.log

# debian_mirror: the first enabled "deb" source for $suite in apt's own lists, deb822 files first.
debian_mirror() {
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk -v suite="$suite" '
            function field() { sub(/^[^:]*:[ \t]*/, ""); return " " $0 " " }
            function take() {
                if (!found && types ~ / deb / && suites ~ (" " suite " ") && enabled !~ / no / && uris != "") {
                    split(uris, u, " "); print u[1]; found = 1
                }
                types = suites = uris = enabled = ""
            }
            /^[ \t]*$/ { take(); next }
            /^#/ { next }
            tolower($1) == "types:" { types = field() }
            tolower($1) == "suites:" { suites = field() }
            tolower($1) == "uris:" { uris = field() }
            tolower($1) == "enabled:" { enabled = tolower(field()) }
            END { take() }' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        awk -v suite="$suite" '
            $1 == "deb" {
                i = 2
                if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
                if ($(i + 1) == suite) print $i
            }' "$f"
    done
}

if [ "$(id -u)" -ne 0 ]; then
    echo "fresh-debian-check.sh: needs root (debootstrap, mount, chroot)" >&2
    exit 1
fi
if ! command -v debootstrap >/dev/null; then
    echo "installing: debootstrap"
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap
fi

mkdir -p "$cache"
# One run at a time: a second would wait for the base or compete for the machine.
exec 9>"$cache/lock"
flock 9

if [ ! -d "$base" ]; then
    mirror=${QR_DEBIAN_MIRROR:-$(debian_mirror | head -n 1)}
    if [ -z "$mirror" ]; then
        echo "fresh-debian-check.sh: no apt source for $suite in /etc/apt; set QR_DEBIAN_MIRROR" >&2
        exit 1
    fi
    echo "making the $suite base from $mirror (once; kept in $base) ..."
    rm -rf --one-file-system "$base.partial"
    if ! debootstrap --variant=minbase --include=make,git,ca-certificates "$suite" "$base.partial" "$mirror" \
            >"$cache/debootstrap.log" 2>&1; then
        tail -n 20 "$cache/debootstrap.log" >&2
        exit 1
    fi
    # Only a finished base is ever copied.
    mv "$base.partial" "$base"
fi

run=$(mktemp -d "$cache/run.XXXXXX")
sysroot=$run/root
mounted=()

mounts_under_run() { awk -v run="$run/" 'index($2, run) == 1' /proc/mounts; }

cleanup() {
    local status=$? pid i
    # Whatever the run left behind in the chroot (Xvfb, wineserver) goes first, or the mounts stay busy.
    for pid in $(ls /proc | grep -E '^[0-9]+$'); do
        [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$sysroot" ] && kill -9 "$pid" 2>/dev/null || true
    done
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
    done
    if [ -n "$(mounts_under_run)" ]; then
        echo "fresh-debian-check.sh: still mounted, $run left in place:" >&2
        mounts_under_run >&2
    elif [ -z "${QR_FRESH_KEEP:-}" ]; then
        rm -rf --one-file-system "$run"
    else
        echo "kept: $sysroot"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mount_in() {
    mkdir -p "$sysroot$2"
    mount "${@:3}" "$1" "$sysroot$2"
    mounted+=("$sysroot$2")
}

echo "copying the base into $sysroot ..."
cp -a "$base/." "$sysroot/"
cp /etc/resolv.conf "$sysroot/etc/resolv.conf"
# Nothing installed in the chroot may start a service.
printf '#!/bin/sh\nexit 101\n' >"$sysroot/usr/sbin/policy-rc.d"
chmod +x "$sysroot/usr/sbin/policy-rc.d"

commit=$(git -C "$root" rev-parse HEAD)
echo "cloning $commit ..."
git clone -q --no-checkout "$root" "$sysroot/src"
git -C "$sysroot/src" checkout -q --detach "$commit"

mount_in proc /proc -t proc
mount_in /dev /dev --bind
mount_in /dev/pts /dev/pts --bind
mount_in tmpfs /dev/shm -t tmpfs
mount_in /sys /sys --bind
# The chroot's /tmp/.X11-unix starts empty: its displays find the machine's through their abstract sockets,
# which every root on the kernel shares (scripts/session.sh).

# The machine's own certificate authorities (a TLS-inspecting egress, say) go in too, so that the chroot
# reaches the package registries as the machine itself does; Node reads them only where it is told to.
ca_env=()
if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
    install -d "$sysroot/usr/local/share/ca-certificates"
    cp /usr/local/share/ca-certificates/*.crt "$sysroot/usr/local/share/ca-certificates/"
    chroot "$sysroot" update-ca-certificates >/dev/null 2>&1
    ca_env=(NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt)
fi

echo "running make demo and make test in the chroot (full output: $log) ..."
set +e
chroot "$sysroot" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin "${ca_env[@]}" \
    bash -c 'cd /src && make demo && make test' >"$log" 2>&1
status=$?
set -e

echo "---- make demo and make test on a fresh $suite (commit $commit): exit status $status ----"
awk '/^screenshots in /{on=1; print; next} on && /^   /{print; next} {on=0}' "$log" | grep . || echo "make demo wrote no screenshots"
if grep -q 'tests passed, ' "$log"; then
    sed -n '/tests passed, /,$p' "$log"
else
    echo "no CTest summary; the end of the output:"
    tail -n 40 "$log"
fi
exit "$status"
