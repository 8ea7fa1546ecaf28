#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the prefix elsewhere, and checks
# what a desktop and a user find there: the layout, the desktop files (with the
# validators when they are installed), the manual page, and that the installed program
# publishes and draws a cover from its own data and window module. A copy of the
# program with its data beside it (a portable folder) is checked the same way.
# Usage: check_install.sh BUILD_DIR SOURCE_DIR HAVE_WINDOW(ON|OFF)
set -euo pipefail
build=$1 source=$2 have_window=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$work/staged" >"$work/install.log" || {
  cat "$work/install.log" >&2
  exit 1
}
# A moved prefix shows that nothing is found through the prefix compiled in.
mv "$work/staged" "$work/prefix"
p=$work/prefix
id=org.folidex.Folidex

# The layout.
expected=(
  bin/folidex
  share/folidex/templates/default.html share/folidex/templates/gallery.html
  share/folidex/lang/english.ini share/folidex/lang/deutsch.ini
  share/folidex/help/en/index.html share/folidex/help/de/index.html
  share/folidex/desktop/folidex.svg
  share/applications/$id.desktop share/metainfo/$id.metainfo.xml
  share/mime/packages/$id.xml share/man/man1/folidex.1
  share/icons/hicolor/scalable/apps/folidex.svg
)
[ "$have_window" = ON ] && expected+=(lib/folidex/folidex-window.so)
for f in "${expected[@]}"; do
  [ -f "$p/$f" ] || fail "missing $f"
done
[ -x "$p/bin/folidex" ] || fail "bin/folidex is not executable"
# Each PNG icon is in its size's folder and has that size (width and height are the
# big-endian words at bytes 16 and 20 of a PNG).
for s in 16 24 32 48 64 128 256; do
  png=$p/share/icons/hicolor/${s}x${s}/apps/folidex.png
  if [ ! -f "$png" ]; then fail "missing icon ${s}x${s}"; continue; fi
  size=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [ "$size" = "${s}x${s}" ] || fail "icon ${s}x${s} is $size"
done

# The desktop entry starts the installed program by name and names an installed icon;
# the metainfo file points to the entry and carries the program's version.
desktop=$p/share/applications/$id.desktop
metainfo=$p/share/metainfo/$id.metainfo.xml
exec_line=$(grep '^Exec=' "$desktop" | head -n1)
[ "${exec_line%% *}" = "Exec=folidex" ] || fail "desktop entry runs '${exec_line}'"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$p/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "icon '$icon' not installed"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "metainfo does not launch $id.desktop"
version=$("$p/bin/folidex" --version | awk '{print $2}')
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo has no release $version"
grep -q "^\.TH FOLIDEX 1 .*\"folidex $version\"" "$p/share/man/man1/folidex.1" ||
  fail "manual page is not of version $version"
# Every option the program's help names is described in the manual page.
for opt in $("$p/bin/folidex" --help | grep -o -- '--[a-z]\+' | sort -u); do
  grep -q -- "${opt//-/\\\\-}" "$p/share/man/man1/folidex.1" || fail "manual page lacks $opt"
done

if command -v desktop-file-validate >/dev/null; then
  out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate: $out"
else
  echo "SKIP: desktop-file-validate not installed"
fi
if command -v appstreamcli >/dev/null; then
  out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli: $out"
else
  echo "SKIP: appstreamcli not installed"
fi
if command -v man >/dev/null && command -v groff >/dev/null; then
  # --warnings makes groff report what it cannot render.
  out=$(MANWIDTH=80 man --warnings -l "$p/share/man/man1/folidex.1" 2>&1 >"$work/man.txt") ||
    fail "man: $out"
  [ -z "$out" ] || fail "man warnings: $out"
  grep -q "^NAME" "$work/man.txt" || fail "man page rendered without its NAME section"
else
  echo "SKIP: man or groff not installed"
fi

# Publishing with the installed program: the page comes from the installed template
# (marked here), not from the source tree.
publish() {  # PROGRAM MARK OUT
  "$1" --home "$work/home-$2" --scan="$source/examples/sample-cd" --save="$3/index.html" \
    >"$work/run.log" 2>&1 || { fail "$1 failed: $(cat "$work/run.log")"; return; }
  grep -q "<!-- $2 -->" "$3/index.html" || fail "$1 did not publish from its own data ($2)"
  grep -q "descript.ion\|file_id.diz\|sample" "$3/index.html" || fail "$1 published an empty page"
}
sed -i 's|<meta charset="utf-8">|<meta charset="utf-8"><!-- installed -->|' \
  "$p/share/folidex/templates/default.html"
publish "$p/bin/folidex" installed "$work/out-installed"
if [ "$have_window" = ON ]; then
  # The cover is drawn by the window module, found in the prefix's lib/folidex.
  "$p/bin/folidex" --home "$work/home-installed" --scan="$source/examples/sample-cd" \
    --cover="$work/cover.svg" >"$work/run.log" 2>&1 || fail "cover: $(cat "$work/run.log")"
  grep -q "<svg" "$work/cover.svg" 2>/dev/null || fail "cover is no SVG"
fi

# A portable folder: the program with its data beside it.
mkdir -p "$work/portable"
cp "$p/bin/folidex" "$work/portable/"
cp -r "$p/share/folidex" "$work/portable/data"
sed -i 's|<!-- installed -->|<!-- portable -->|' "$work/portable/data/templates/default.html"
publish "$work/portable/folidex" portable "$work/out-portable"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "installed layout and runs: ok"
