#!/usr/bin/env bash
# A program's manual page documents every option its help lists, and no option it has not:
# the options of each help text (lines "  --name ..."), beside the tags of the page's
# tagged paragraphs (".TP" then ".B \-\-name", ".BI", ".BR").
#   manual_options_test.sh PAGE PROGRAM [HELP-ARGUMENTS]...   (default "--help")
set -euo pipefail
page=$1 program=$2
shift 2
[ $# -gt 0 ] || set -- --help
helped=$(for arguments in "$@"; do
  # shellcheck disable=SC2086  # each argument string is the words of one help command
  "$program" $arguments | sed -n 's/^  \(--[a-z][a-z0-9-]*\).*/\1/p'
done | sort -u)
documented=$(awk 'tagged && /^\.B[IR]? / {
                    tag = $2; gsub(/\\-/, "-", tag); gsub(/"/, "", tag)
                    if (tag ~ /^--[a-z]/) print tag
                  }
                  { tagged = ($0 == ".TP") }' "$page" | sort -u)
[ -n "$helped" ] || { echo "no options read from $program $*"; exit 1; }
undocumented=$(comm -23 <(echo "$helped") <(echo "$documented"))
unknown=$(comm -13 <(echo "$helped") <(echo "$documented"))
status=0
[ -z "$undocumented" ] || { echo "$(basename "$page") does not document:" $undocumented; status=1; }
[ -z "$unknown" ] || { echo "$(basename "$page") documents options the help does not list:" $unknown; status=1; }
[ $status -ne 0 ] || echo "$(basename "$page"): the $(wc -l <<<"$helped") options of the help, no other"
exit $status
