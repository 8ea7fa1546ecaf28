#!/usr/bin/env bash
# Installs the packages the build needs (Debian 12, as root), then configures and builds
# into build/. Running it again only rebuilds what changed.
#   bash scripts/setup.sh          everything: the build, the test tools, every target
#   bash scripts/setup.sh sample   only what the program needs to build and run: the
#                                  program and its window, no tests
set -euo pipefail
cd "$(dirname "$0")/.."
MODE=${1:-all}
case "$MODE" in all | sample) ;; *) echo "usage: setup.sh [sample]" >&2; exit 2 ;; esac

# What building and running the program needs (arj: the sample's ARJ archive is
# described through it).
BUILD_PACKAGES=(
  cmake g++ ninja-build pkg-config git ca-certificates arj
  zlib1g-dev libjpeg62-turbo-dev libpng-dev libgif-dev libtiff-dev
  libzip-dev libarchive-dev libsqlite3-dev libtag1-dev libicu-dev
  qt6-base-dev qt6-webengine-dev qt6-svg-dev xdg-utils
)
# What the tests, the benchmarks and packaging need besides: test frameworks, the
# tools the tests compare against or feed files with, validators, a display server.
TEST_PACKAGES=(
  libgtest-dev libgmock-dev plocate
  tidy tree time hyperfine p7zip-full python3
  poppler-utils id3v2 eyed3 id3tool lame sox flac imagemagick libvips-tools
  zip unzip lhasa locales
  clang-14 libclang-rt-14-dev
  qt6-tools-dev xvfb xauth fonts-liberation2
  desktop-file-utils shared-mime-info libglib2.0-bin appstream man-db groff-base dpkg-dev
)
PACKAGES=("${BUILD_PACKAGES[@]}")
[ "$MODE" = sample ] || PACKAGES+=("${TEST_PACKAGES[@]}")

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
if [ "$MODE" = sample ]; then
  # The tests stay unconfigured (their frameworks are not installed); a build folder
  # that already has them keeps them, and only the program and the window are built.
  if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DFOLIDEX_TESTS=OFF \
      "${LAUNCHER[@]}" ${CMAKE_ARGS:-}
  fi
  # The program depends on the window module, so this builds both.
  cmake --build "$BUILD_DIR" -j "$(nproc)" --target folidex
  exit 0
fi
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" "${LAUNCHER[@]}" ${CMAKE_ARGS:-}
elif grep -q '^FOLIDEX_TESTS:BOOL=OFF' "$BUILD_DIR/CMakeCache.txt" &&
     [[ "${CMAKE_ARGS:-}" != *FOLIDEX_TESTS* ]]; then
  # A build folder made by the sample run: the tests are wanted now.
  cmake -S . -B "$BUILD_DIR" -DFOLIDEX_TESTS=ON
fi
cmake --build "$BUILD_DIR" -j "$(nproc)"
