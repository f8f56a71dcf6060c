# corvane --help and --version as conventions expect, and the manual page renders
# without a warning and carries the project's version.
# Usage: check_docs.sh CORVANE MAN_PAGE VERSION
set -u
corvane=$1 page=$2 version=$3
failed=0
fail() { echo "$*"; failed=1; }

out=$("$corvane" --version) || fail "--version failed"
[ "$out" = "corvane $version" ] || fail "--version printed [$out]"
out=$("$corvane" -V) || fail "-V failed"
[ "$out" = "corvane $version" ] || fail "-V printed [$out]"

out=$("$corvane" --help 2>/dev/null) || fail "--help failed"
for text in "usage: corvane" "get [OPTION...] URL..." "corvane list" "config [NAME [VALUE]]" "-V, --version" \
    "corvane(1)"; do
    case $out in *"$text"*) ;; *) fail "--help lacks [$text]" ;; esac
done
[ -z "$("$corvane" --help 2>&1 >/dev/null)" ] || fail "--help wrote to stderr"
"$corvane" --frobnicate >/dev/null 2>&1
[ $? -eq 2 ] || fail "an unknown option does not end with status 2"

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "the manual page has warnings: $warnings"
text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
for section in NAME SYNOPSIS COMMANDS "OPTIONS OF GET" "EXIT STATUS" ENVIRONMENT FILES "Corvane $version"; do
    case $text in *"$section"*) ;; *) fail "the manual page lacks [$section]" ;; esac
done
for option in -d -o -n -i --checksum --no-mirrors -q; do
    grep -qE -- "^ {7}$option( |\$)" <<<"$text" || fail "the manual page does not describe get's $option"
done
exit $failed
