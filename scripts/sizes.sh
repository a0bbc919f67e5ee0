#!/usr/bin/env bash
# Prints the "Sizes" table of docs/benchmarks.md from the packages that scripts/package.sh
# built: the stripped binary as packaged, the .deb file, and the installed size.
#   scripts/sizes.sh [amd64] [armhf] [arm64]      (default: all three)
set -euo pipefail
cd "$(dirname "$0")/.."

arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(amd64 armhf arm64)
echo "| Architecture | korvanectl, stripped | .deb file | Installed-Size | Depends |"
echo "|---|---:|---:|---:|---|"
for arch in "${arches[@]}"; do
  deb=$(ls build-"$arch"/deb/korvanectl_*_"$arch".deb)
  tmp=$(mktemp -d)
  dpkg-deb -x "$deb" "$tmp"
  bin=$(stat -c %s "$tmp/usr/bin/korvanectl")
  rm -rf "$tmp"
  printf '| %s | %d KiB (%d bytes) | %d KiB | %s KiB | %s |\n' "$arch" $((bin / 1024)) "$bin" \
    $(($(stat -c %s "$deb") / 1024)) "$(dpkg-deb -f "$deb" Installed-Size)" \
    "$(dpkg-deb -f "$deb" Depends)"
done
