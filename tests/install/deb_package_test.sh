#!/usr/bin/env bash
# The Debian package, built with cpack into a scratch folder and read, never installed: its
# fields, its files where Debian keeps them, its changelog at the package's version, and
# lintian without an error. Installing, using and removing it is for a throwaway root
# (tests/install/deb_install_check.sh, run by tools/fresh-machine-check). Exit 77 is a skip.
set -euo pipefail
build=$1
for tool in dpkg-deb cpack; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null
deb=$(ls "$work"/package/kestrin_*.deb)
version=$("$build/maker/kestrin" --version)
version=${version#kestrin }

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = kestrin ] || fail "Package is '$(field Package)', not kestrin"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', kestrin --version says $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)', not utils"
grep -q "libc6" <<<"$(field Depends)" || fail "Depends does not name the C library: '$(field Depends)'"
# Read whole first: grep -q would end the pipe early and dpkg-deb die of SIGPIPE.
info=$(dpkg-deb --info "$deb")
grep -q "^ Description: " <<<"$info" || fail "no Description"

# Every file a user or Debian looks for, owned by root, and nothing outside /usr.
contents=$(dpkg-deb --contents "$deb")
paths=$(awk '{print $NF}' <<<"$contents")
expected=(usr/bin/kestrin usr/bin/pcemu)
[ -x "$build/maker/kestrin-window" ] && expected+=(usr/libexec/kestrin/kestrin-window)  # built with GTK only
for f in "${expected[@]}" usr/share/man/man1/kestrin.1.gz usr/share/man/man1/pcemu.1.gz \
         usr/share/applications/kestrin.desktop usr/share/icons/hicolor/scalable/apps/kestrin.svg \
         usr/share/doc/kestrin/copyright usr/share/doc/kestrin/changelog.gz; do
  grep -qx "\./$f" <<<"$paths" || fail "not in the package: /$f"
done
outside=$(grep -v -e '^\./$' -e '^\./usr/' <<<"$paths") || true
[ -z "$outside" ] || fail "outside /usr: $outside"
owners=$(awk '$2 != "root/root"' <<<"$contents")
[ -z "$owners" ] || fail "not owned by root: $owners"

dpkg-deb --extract "$deb" "$work/tree"
if command -v dpkg-parsechangelog >/dev/null; then
  gunzip -c "$work/tree/usr/share/doc/kestrin/changelog.gz" >"$work/changelog"
  logged=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
  [ "$logged" = "$version" ] || fail "the changelog's last entry is $logged, the package is $version"
fi
grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
  "$work/tree/usr/share/doc/kestrin/copyright" || fail "the copyright file is not in Debian's format"

if ! command -v lintian >/dev/null; then
  echo "lintian is not installed: the package was not linted"
  exit 0
fi
# Run from the scratch folder: lintian reads no settings of the tree or the user.
errors=$(cd "$work" && lintian --no-cfg --tag-display-limit 0 "$deb" 2>&1 | grep "^E: ") || true
[ -z "$errors" ] || fail "lintian errors:"$'\n'"$errors"
echo "read $(basename "$deb"): fields, files, changelog $version, lintian without errors"
