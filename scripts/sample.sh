#!/usr/bin/env bash
# Sets everything up, builds, and publishes examples/sample-cd/ as HTML into
# out/sample-cd/ (open out/sample-cd/index.html in a browser).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
mkdir -p out/sample-cd out/home
./build/folidex --home out/home /scan:examples/sample-cd /save:out/sample-cd/index.html /ini:Sample
