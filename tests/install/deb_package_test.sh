#!/usr/bin/env bash
# The Debian package: built with cpack into a fresh folder, installed from there with
# apt-get, run (--version and a batch make), then removed. Needs root; exit 77 is a skip.
set -euo pipefail
build=$1
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing a package needs root"
  exit 77
fi
for tool in apt-get dpkg-deb cpack; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
# One run at a time on a machine, and never over a kestrin installed by someone else.
exec 9>/tmp/kestrin_deb_package_test.lock
flock 9
if dpkg-query -W -f='${Status}' kestrin 2>/dev/null | grep -q "install ok installed"; then
  echo "skipped: a kestrin package is installed already"
  exit 77
fi
work=$(mktemp -d)
installed=no
cleanup() {
  if [ "$installed" = yes ]; then apt-get remove -y -qq -o DPkg::Lock::Timeout=300 kestrin >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null
cd "$work/package"
deb=$(ls kestrin_*.deb)
echo "built $deb"
installed=yes
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=300 "./$deb" >/dev/null
[ "$(command -v kestrin)" = /usr/bin/kestrin ] || { echo "kestrin is not /usr/bin/kestrin"; exit 1; }
[ -x /usr/bin/pcemu ] || { echo "pcemu is not installed"; exit 1; }
[ "$(kestrin --version)" = "kestrin 1.0.0" ] || { echo "kestrin --version is wrong"; exit 1; }
mkdir "$work/run" && cd "$work/run"
out=$(kestrin --batch A disk.img)
grep -q "^The test disk is $work/run/disk.img.$" <<<"$out" || { echo "no disk made:"; echo "$out"; exit 1; }
grep -q "/usr/bin/pcemu --live" <<<"$out" || { echo "the boot hint does not name the installed pcemu:"; echo "$out"; exit 1; }
apt-get remove -y -qq -o DPkg::Lock::Timeout=300 kestrin >/dev/null
installed=no
[ ! -e /usr/bin/kestrin ] || { echo "kestrin is still there after removal"; exit 1; }
echo "installed, ran and removed $deb"
