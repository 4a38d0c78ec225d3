#!/bin/sh
# The Debian packages (make deb) installed into a fresh Debian 12 root made
# here with debootstrap (never onto this machine), and used there the way a
# Debian user uses them:
#   zekora --version, zekora-virtual-printer --help, zekora-printer-app --version
#   and --help, its systemd unit, pkg-config --modversion
#   zekora, a C program built against the installed header and linked both
#   ways (shared, static), import zekora with the system Python, the CUPS
#   backend in CUPS's backend folder with mode 0700;
# and lintian on the packages. The mirror is the one this machine's apt uses.
#
# Usage: tests/packaging/package_test.sh [DEB_DIR]   (default build-deb)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
debs=$(realpath "${1:-build-deb}")
root="$debs/root"
fail() { echo "package test: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap and chroot)"
command -v debootstrap > /dev/null || env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap

echo "lintian:"
lintian --tag-display-limit 0 "$debs"/*.changes | grep -v "root privileges" | tee "$debs/lintian.txt" || true
if grep -q "^E:" "$debs/lintian.txt"; then fail "lintian reports errors"; fi

mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
[ -n "$mirror" ] || fail "no Debian mirror in this machine's apt sources"

cleanup() {
    umount "$root/proc" 2>/dev/null || true
    umount "$root/dev" 2>/dev/null || true
}
trap cleanup EXIT
if [ ! -x "$root/usr/bin/apt-get" ]; then
    rm -rf "$root"
    echo "debootstrap bookworm from $mirror (log: $debs/debootstrap.log)"
    debootstrap --variant=minbase bookworm "$root" "$mirror" > "$debs/debootstrap.log" 2>&1 ||
        { tail -20 "$debs/debootstrap.log" >&2; fail "debootstrap failed"; }
fi
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root "$@"; }

rm -rf "$root/tmp/debs" "$root/tmp/check"
mkdir -p "$root/tmp/debs" "$root/tmp/check"
for d in "$debs"/*.deb; do
    case "$d" in *-dbgsym_*) ;; *) cp "$d" "$root/tmp/debs/" ;; esac
done
cp "$here/consumer/main.c" "$root/tmp/check/main.c"
echo "installing the packages and a compiler in the root"
in_root apt-get update -q > "$debs/apt.log" 2>&1 || fail "apt-get update in the root failed (see $debs/apt.log)"
in_root sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    gcc libc6-dev pkg-config /tmp/debs/*.deb' >> "$debs/apt.log" 2>&1 || { tail -20 "$debs/apt.log" >&2; fail "install failed"; }

check() {
    name=$1
    shift
    if out=$(in_root "$@" 2>&1); then
        echo "ok: $name: $(echo "$out" | head -1)"
    else
        echo "$out" >&2
        fail "$name"
    fi
}
check "zekora --version" zekora --version
check "zekora-virtual-printer --help" zekora-virtual-printer --help
check "zekora-printer-app --version" zekora-printer-app --version
check "zekora-printer-app --help" sh -c 'zekora-printer-app --help | grep -q listen-hostname && echo usage shown'
check "the printer application's systemd unit" test -f /lib/systemd/system/zekora-printer-app.service
version=$(in_root pkg-config --modversion zekora)
[ "$version" = "1.0.0" ] || fail "pkg-config --modversion zekora gave '$version'"
echo "ok: pkg-config --modversion zekora: $version"
check "a program linked to the shared library" sh -c \
    'cc -std=c99 -Wall -Werror /tmp/check/main.c -o /tmp/check/shared $(pkg-config --cflags --libs zekora) && /tmp/check/shared'
check "the same program linked statically" sh -c \
    'cc -std=c99 -Wall -Werror /tmp/check/main.c -o /tmp/check/static /usr/lib/*/libZekora.a -lusb-1.0 -lpthread -lm &&
     /tmp/check/static && ! ldd /tmp/check/static | grep -q libZekora'
check "import zekora" python3 -c 'import zekora, zekora.testing; print(zekora.__version__, zekora.native.path)'
mode=$(in_root stat -c %a /usr/lib/cups/backend/zekora)
[ "$mode" = "700" ] || fail "the CUPS backend has mode $mode, not 700"
echo "ok: /usr/lib/cups/backend/zekora, mode $mode"
check "the udev rule" test -f /usr/lib/udev/rules.d/60-zekora-printers.rules
check "the man pages" sh -c 'ls /usr/share/man/man1/zekora.1.gz /usr/share/man/man1/zekora-virtual-printer.1.gz /usr/share/man/man1/zekora-printer-app.1.gz'
echo "package test passed"
