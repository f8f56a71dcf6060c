#!/usr/bin/env bash
# Builds the .deb with CPack into a scratch folder, checks its control fields and its
# files (extracted with dpkg-deb -x, never installed on this machine), runs the
# extracted corvane, and has lintian report no error (its warnings are printed).
# Usage: check_deb.sh CPACK CPACK_CONFIG VERSION
set -u
cpack=$1 config=$2 version=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "$*"; failed=1; }

"$cpack" -G DEB --config "$config" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; exit 1; }
arch=$(dpkg --print-architecture)
deb=$scratch/out/corvane_${version}_${arch}.deb
[ -f "$deb" ] || { ls "$scratch/out"; echo "no $deb"; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = corvane ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = net ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
case $(field Description) in "download manager"*) ;; *) fail "Description: $(field Description)" ;; esac
# Debian's own package names, as dpkg-shlibdeps finds them, each with its version.
depends=$(field Depends)
names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
for package in libc6 libstdc++6 libqt6core6 libqt6network6 libqt6widgets6 libqt6gui6 libsqlite3-0 libssl3; do
    grep -qxF "$package" <<<"$names" || fail "Depends lacks $package: $depends"
done
grep -qv '(>= ' <<<"$(tr ',' '\n' <<<"$depends")" && fail "Depends has an entry without a version: $depends"
dpkg-deb -I "$deb" | grep -q "Installed-Size:" || fail "no Installed-Size"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
for file in bin/corvane lib/corvane/corvane-gui lib/corvane/Webgrip.so lib/corvane/Nethelm.so \
    lib/corvane/npcorvane.so share/corvane/Translations/Deutsch.cvt share/corvane/Translations/Francais.cvt \
    share/corvane/mirrors.lst \
    share/corvane/manual/index.html share/man/man1/corvane.1.gz share/applications/corvane.desktop \
    share/metainfo/org.example.corvane.metainfo.xml share/icons/hicolor/scalable/apps/corvane.svg \
    share/icons/hicolor/48x48/apps/corvane.png share/bash-completion/completions/corvane \
    share/doc/corvane/copyright share/doc/corvane/changelog.gz; do
    [ -f "$root/usr/$file" ] || fail "the package lacks /usr/$file"
done
if [ -e "$(dirname "$config")/bin/corvane-native-host" ]; then
    [ -f "$root/usr/bin/corvane-native-host" ] || fail "the package lacks /usr/bin/corvane-native-host"
fi
for binary in bin/corvane lib/corvane/corvane-gui lib/corvane/Nethelm.so; do
    file -b "$root/usr/$binary" | grep -q ", stripped" || fail "/usr/$binary is not stripped"
done
readelf -d "$root/usr/bin/corvane" | grep -qF '[$ORIGIN/../lib/corvane]' || fail "corvane lacks its RUNPATH"
out=$(HOME="$scratch" "$root/usr/bin/corvane" --version) || fail "the packaged corvane does not run"
[ "$out" = "corvane $version" ] || fail "the packaged corvane printed [$out]"

if command -v lintian >/dev/null; then
    report=$(lintian --allow-root --tag-display-limit 0 "$deb" 2>&1)
    [ -n "$report" ] && printf 'lintian:\n%s\n' "$report"
    grep -q '^E:' <<<"$report" && fail "lintian reports errors"
else
    fail "lintian is not installed (scripts/setup installs it)"
fi
exit $failed
