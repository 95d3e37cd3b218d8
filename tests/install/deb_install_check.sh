#!/usr/bin/env bash
# The Debian package installed with apt-get, used (its version, a batch make, its manual page,
# its documents) and removed, in a throwaway root only: tools/fresh-machine-check marks its
# root with /etc/kestrin-throwaway-root, and this refuses to run anywhere else.
#   bash tests/install/deb_install_check.sh BUILD-FOLDER
set -euo pipefail
build=${1:?the build folder}
[ -e /etc/kestrin-throwaway-root ] ||
  { echo "refused: this installs and removes a package; it runs only in tools/fresh-machine-check's root" >&2; exit 2; }
fail() { echo "$*"; exit 1; }
dpkg-query -W -f='${Status}' kestrin 2>/dev/null | grep -q "install ok installed" && fail "kestrin is installed already"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null
deb=$(ls "$work"/package/kestrin_*.deb)
echo "built $(basename "$deb")"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
[ "$(command -v kestrin)" = /usr/bin/kestrin ] || fail "kestrin is not /usr/bin/kestrin"
[ -x /usr/bin/pcemu ] || fail "pcemu is not installed"
[ "$(kestrin --version)" = "$("$build/maker/kestrin" --version)" ] || fail "kestrin --version differs from the build's"
mkdir "$work/run"
out=$(cd "$work/run" && kestrin --batch A disk.img)
grep -q "^The test disk is $work/run/disk.img.$" <<<"$out" || fail "no disk made:"$'\n'"$out"
grep -q "/usr/bin/pcemu --live" <<<"$out" || fail "the boot hint does not name the installed pcemu:"$'\n'"$out"
for page in kestrin pcemu; do
  man -w "$page" >/dev/null || fail "man does not find the page $page"
  shown=$(MANWIDTH=80 man "$page" 2>/dev/null) || true
  grep -q "^NAME" <<<"$shown" || fail "man $page shows no page"
done
for f in copyright changelog.gz; do
  [ -s "/usr/share/doc/kestrin/$f" ] || fail "/usr/share/doc/kestrin/$f is not installed"
done
echo "installed, used: $(kestrin --version), a batch make, man kestrin, man pcemu, /usr/share/doc/kestrin"

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq kestrin >/dev/null
for f in /usr/bin/kestrin /usr/bin/pcemu /usr/share/man/man1/kestrin.1.gz; do
  [ ! -e "$f" ] || fail "$f is still there after removal"
done
echo "removed"
