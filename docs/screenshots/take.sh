#!/usr/bin/env bash
# Publishes examples/sample-cd/ with every shipped template and takes a screenshot of
# each main page in headless Chromium at 1280 and at 390 pixels wide.
#   docs/screenshots/take.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
folidex=${1:-"$root/build"}/folidex
work=$(mktemp -d "${TMPDIR:-/tmp}/folidex-shots-XXXXXX")
trap 'rm -rf "$work"' EXIT

mode_lines() {  # template -> the page-mode lines of its option set
  case $1 in
    classic.html) printf 'OnePage=0\nOnePagePerDir=1\nRootLayout=%s\nOtherLayout=%s\n' "$1" "$1" ;;
    paged.html) printf 'OnePage=0\nLimitedEntriesPerPage=1\nEntriesPerPage=4\nPrevNextLayout=%s\n' "$1" ;;
    *) printf 'OnePage=1\nOneFileLayout=%s\n' "$1" ;;
  esac
}
for tpl in "$root"/data/templates/*.html; do
  name=$(basename "$tpl" .html)
  mkdir -p "$work/$name/home" "$work/$name/site"
  # The sample's own set, copied into a set of its own with this template's page mode.
  { cat "$root/examples/sample-settings.ini"
    printf '\n[Shot]\n'
    sed -n '/^\[Sample\]/,/^\[/p' "$root/examples/sample-settings.ini" |
      grep -v -e '^\[' -e '^OnePage=' -e '^OneFileLayout=' -e '^HTMLLayout='
    mode_lines "$name.html"; } >"$work/$name/home/folidex.ini"
  "$folidex" --home "$work/$name/home" "/scan:$root/examples/sample-cd" \
    "/save:$work/$name/site/index.html" /ini:Shot >/dev/null
  for size in 1280,900 390,844; do
    chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
      --disable-background-networking --disable-component-update --disable-sync \
      --user-data-dir="$work/profile" --hide-scrollbars --window-size=$size \
      --screenshot="$here/$name-${size%,*}.png" "file://$work/$name/site/index.html" >/dev/null 2>&1
  done
  echo "$name"
done
