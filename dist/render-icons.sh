#!/usr/bin/env bash
# Renders the program icon (data/desktop/folidex.svg) to the PNG sizes a desktop's icon
# theme looks for (dist/icons/NxN/folidex.png). Run after changing the SVG; needs
# rsvg-convert (Debian: librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/.."
for s in 16 24 32 48 64 128 256; do
  mkdir -p "dist/icons/${s}x${s}"
  rsvg-convert -w "$s" -h "$s" data/desktop/folidex.svg -o "dist/icons/${s}x${s}/folidex.png"
done
