#!/usr/bin/env bash
# Installs every package the build and the tests need (Debian 12, as root), then
# configures and builds into build/. Running it again only rebuilds what changed.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  cmake g++ ninja-build pkg-config git ca-certificates
  libgtest-dev libgmock-dev
  zlib1g-dev libjpeg62-turbo-dev libpng-dev libgif-dev libtiff-dev
  libzip-dev libarchive-dev libsqlite3-dev plocate
  tidy tree time hyperfine arj p7zip-full python3
  poppler-utils libtag1-dev id3v2 eyed3 id3tool lame sox flac imagemagick libvips-tools
  zip unzip lhasa locales libicu-dev
  clang-14 libclang-rt-14-dev
  qt6-base-dev qt6-webengine-dev qt6-svg-dev qt6-tools-dev xvfb xauth fonts-liberation2 xdg-utils
  desktop-file-utils shared-mime-info libglib2.0-bin
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi

BUILD_DIR=${BUILD_DIR:-build}
BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
# A compiler cache, where one is installed, makes a rebuild in a fresh checkout quick.
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" "${LAUNCHER[@]}" ${CMAKE_ARGS:-}
fi
cmake --build "$BUILD_DIR" -j "$(nproc)"
