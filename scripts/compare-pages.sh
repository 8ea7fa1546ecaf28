#!/usr/bin/env bash
# Builds the program at another revision (default: HEAD) and the working tree, publishes
# the sample folder with every template and page mode with both, and reports every
# difference apart from the time of the run. With --big, the 200,000-file benchmark tree
# with a descript.ion per folder is published and compared too.
#   scripts/compare-pages.sh [OLD_REVISION] [--big]
set -euo pipefail
cd "$(dirname "$0")/.."
rev=HEAD
big=
for a in "$@"; do
  case $a in
    --big) big=1 ;;
    *) rev=$a ;;
  esac
done
work=${TMPDIR:-/tmp}/folidex-compare
mkdir -p "$work"
old_src="$work/old-src"
# The old sources are unpacked once per revision, so a second comparison rebuilds nothing.
commit=$(git rev-parse "$rev^{commit}")
if [ "$(cat "$old_src/.revision" 2>/dev/null)" != "$commit" ]; then
  rm -rf "$old_src" "$work/old-build" && mkdir -p "$old_src"
  git archive "$commit" | tar -x -C "$old_src"
  echo "$commit" >"$old_src/.revision"
fi
cmake -S "$old_src" -B "$work/old-build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLIDEX_TESTS=OFF \
  -DFOLIDEX_UI=OFF >/dev/null
cmake --build "$work/old-build" --target folidex -j2 >/dev/null
cmake -S . -B "$work/new-build-$(basename "$PWD")" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFOLIDEX_TESTS=OFF \
  -DFOLIDEX_UI=OFF >/dev/null
cmake --build "$work/new-build-$(basename "$PWD")" --target folidex -j2 >/dev/null
args=()
if [ -n "$big" ]; then
  tree=${TMPDIR:-/tmp}/folidex-bench-tree-descript
  python3 bench/make_tree.py "$tree" --files 200000 --descript-ion >/dev/null
  args=(--big "$tree")
fi
python3 scripts/compare_pages.py "$work/old-build/folidex" "$work/new-build-$(basename "$PWD")/folidex" "$work/runs" "${args[@]}"
