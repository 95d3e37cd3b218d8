#!/usr/bin/env bash
# No tracked text file holds what a merge leaves where it could not join two changes: lines
# that begin with seven '<', '|' or '>' and a space or nothing more. (A line of seven '='
# alone is left out: Markdown underlines headings with it.) Exit 77 outside a git checkout.
#   conflict_markers_test.sh SOURCE-FOLDER
set -euo pipefail
source=$1
command -v git >/dev/null || { echo "skipped: git is not installed"; exit 77; }
git -C "$source" rev-parse --git-dir >/dev/null 2>&1 || { echo "skipped: $source is not a git checkout"; exit 77; }
cd "$source"
found=$(git ls-files -z | xargs -0 -r grep -I -n -E '^(<{7}|\|{7}|>{7})( |$)' --) || true
[ -z "$found" ] || { echo "merge-conflict markers:"; echo "$found"; exit 1; }
echo "no merge-conflict markers in $(git ls-files | wc -l) tracked files"
