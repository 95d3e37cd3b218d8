#!/usr/bin/env bash
# cmake --install into a fresh prefix: both programs and their manual pages where a user
# looks for them, the pages well-formed for man and within 80 columns.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/usr" >/dev/null
for f in bin/kestrin bin/pcemu share/man/man1/kestrin.1.gz share/man/man1/pcemu.1.gz; do
  [ -e "$work/usr/$f" ] || { echo "not installed: $f"; exit 1; }
done
[ "$("$work/usr/bin/kestrin" --version)" = "kestrin 1.0.0" ] || { echo "kestrin --version is wrong"; exit 1; }
if ! command -v man >/dev/null; then
  echo "man is not installed: the manual pages were not read"
  exit 0
fi
for page in kestrin pcemu; do
  file=$work/usr/share/man/man1/$page.1.gz
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$page.1: $warnings"; exit 1; }
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$file" 2>/dev/null)
  grep -q "^NAME" <<<"$text" || { echo "$page.1 has no NAME section"; exit 1; }
  grep -Eq "^ +$page +- " <<<"$text" || { echo "$page.1 does not name $page"; exit 1; }
  long=$(awk 'length > 80' <<<"$text")
  [ -z "$long" ] || { echo "$page.1 runs past 80 columns:"; echo "$long"; exit 1; }
done
echo "installed and readable: kestrin, pcemu, kestrin.1, pcemu.1"
