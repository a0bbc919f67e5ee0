#!/usr/bin/env bash
# Builds the Debian packages and checks them with lintian.
#   scripts/package.sh [amd64] [armhf] [arm64]      (default: all three)
# amd64 builds the program alone in build-amd64/; armhf and arm64 reuse the cross build of
# scripts/cross-build.sh in build-ARCH/ (built here if needed; its tests are not run here).
# Each package lands in build-ARCH/deb/; lintian errors fail the run.
set -euo pipefail
cd "$(dirname "$0")/.."

arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(amd64 armhf arm64)
native=$(dpkg --print-architecture 2>/dev/null || echo amd64)

for arch in "${arches[@]}"; do
  build=build-$arch
  case $arch in
    "$native")
      scripts/install-deps.sh dpkg-dev file lintian fakeroot
      cmake -S . -B "$build" -G Ninja -DKORVANE_BUILD_TESTS=OFF -DKORVANE_PACKAGE=ON >/dev/null
      cmake --build "$build" -j "$(nproc)"
      ;;
    armhf|arm64) scripts/cross-build.sh "$arch" --no-test ;;
    *) echo "package: unknown architecture: $arch" >&2; exit 2 ;;
  esac
  rm -rf "$build/deb"
  (cd "$build" && cpack -G DEB >/dev/null)
  deb=$(ls "$build"/deb/korvanectl_*_"$arch".deb)
  echo "== $deb"
  dpkg-deb -f "$deb"
  # Errors fail; warnings are shown.
  lintian --fail-on error --tag-display-limit 0 "$deb"
done
