#!/usr/bin/env bash
# cmake --install into a fresh prefix: both programs and their manual pages where a user
# looks for them, the pages well-formed for man and within 80 columns.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/usr" >/dev/null
for f in bin/kestrin bin/pcemu share/man/man1/kestrin.1.gz share/man/man1/pcemu.1.gz \
         share/doc/kestrin/copyright share/doc/kestrin/changelog.gz; do
  [ -e "$work/usr/$f" ] || { echo "not installed: $f"; exit 1; }
done
[ "$("$work/usr/bin/kestrin" --version)" = "kestrin 1.0.0" ] || { echo "kestrin --version is wrong"; exit 1; }
if ! command -v man >/dev/null; then
  echo "man is not installed: the manual pages were not read"
  exit 0
fi
pages=()
for file in "$work"/usr/share/man/man*/*; do
  page=$(basename "$file" .gz)
  page=${page%.*}
  pages+=("$page")
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$(basename "$file"): $warnings"; exit 1; }
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$file" 2>/dev/null)
  grep -q "^NAME" <<<"$text" || { echo "$(basename "$file") has no NAME section"; exit 1; }
  grep -Eq "^ +$page +- " <<<"$text" || { echo "$(basename "$file") does not name $page"; exit 1; }
  long=$(awk 'length > 80' <<<"$text")
  [ -z "$long" ] || { echo "$(basename "$file") runs past 80 columns:"; echo "$long"; exit 1; }
done
echo "installed and readable: kestrin, pcemu and the pages of ${pages[*]}"
