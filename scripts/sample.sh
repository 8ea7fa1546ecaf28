#!/usr/bin/env bash
# Sets everything up, builds, and publishes examples/sample-cd/ as HTML into
# out/sample-cd/ (open out/sample-cd/index.html in a browser).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh sample
mkdir -p out/sample-cd out/home
# The sample as a picture gallery (thumbnails in out/sample-cd/pics), with settings of
# its own: out/sample-cd/gallery.html.
mkdir -p out/gallery-home
[ -f out/gallery-home/folidex.ini ] || cp examples/gallery-settings.ini out/gallery-home/folidex.ini
./build/folidex --home out/gallery-home /scan:examples/sample-cd /save:out/sample-cd/gallery.html /ini:Gallery
# The sample's own option set (every file, descriptions, one page); kept once copied,
# so changes made to out/home/folidex.ini survive the next run.
[ -f out/home/folidex.ini ] || cp examples/sample-settings.ini out/home/folidex.ini
./build/folidex --home out/home /scan:examples/sample-cd /save:out/sample-cd/index.html /ini:Sample
./build/folidex --home out/home /scan:examples/sample-cd /save:out/sample-cd/music.html /ini:Music
./build/folidex --home out/home --scan=examples/sample-cd --summary --ini=Sample
echo "Open out/sample-cd/index.html (and music.html, gallery.html) in a browser."
