# The manual's pages link only to pages that exist, and its contents name every topic
# it must cover.
# Usage: check_manual.sh MANUAL_FOLDER
set -u
cd "$1" || exit 1
failed=0
for page in *.html; do
    for link in $(grep -o 'href="[^"#]*' "$page" | cut -d'"' -f2); do
        case $link in http*|mailto:*) continue ;; esac
        [ -f "$link" ] || { echo "$page links to the missing $link"; failed=1; }
    done
done
for topic in "main window" "Adding downloads" "Categories" "Scheduler" "Browsers" "Command line"; do
    grep -qi "$topic" index.html || { echo "the contents lack [$topic]"; failed=1; }
done
exit $failed
