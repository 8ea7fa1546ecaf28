#!/usr/bin/env bash
# Builds the Debian package into a temporary folder and checks its control data: named
# as Debian names packages, runtime libraries only among the dependencies (no -dev
# package, no build or test tool), no maintainer scripts, and the installed layout
# under /usr. Exits 77 (skipped) without dpkg-shlibdeps.
# Usage: check_deb.sh BUILD_DIR
set -euo pipefail
build=$1
command -v dpkg-shlibdeps >/dev/null || { echo "SKIP: dpkg-shlibdeps (dpkg-dev) not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  exit 1
}
version=$("$build/folidex" --version | awk '{print $2}')
deb=$work/folidex_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { fail "no $(basename "$deb") in: $(ls "$work")"; exit 1; }

depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6core6 libarchive13 libjpeg62-turbo libpng16-16 libgif7 libzip4 \
           libtag1v5 libsqlite3-0 libicu; do
  [[ ", $depends" == *", $lib"* ]] || fail "Depends lacks $lib"
done
IFS=',' read -ra deps <<<"$depends"
for d in "${deps[@]}"; do
  name=$(echo "$d" | awk '{print $1}')
  case "$name" in
    *-dev | cmake | g++* | gcc* | ninja-build | pkg-config | clang* | xvfb | python3* | \
    imagemagick | libgtest* | libgmock* | hyperfine | tidy)
      fail "Depends names the build or test package $name" ;;
  esac
done
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'preinst|postinst|prerm|postrm' || true)
[ -z "$scripts" ] || fail "maintainer scripts: $scripts"
dpkg-deb --contents "$deb" | awk '{print $6}' >"$work/files"
for f in ./usr/bin/folidex ./usr/share/folidex/templates/default.html \
         ./usr/share/applications/org.folidex.Folidex.desktop ./usr/share/man/man1/folidex.1; do
  grep -qx "$f" "$work/files" || fail "package lacks $f"
done
grep -v '^\./usr/' "$work/files" | grep -vx '\./' && fail "files outside /usr"
((failures == 0)) || exit 1
echo "package: ok"
