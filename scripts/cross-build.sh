#!/usr/bin/env bash
# Cross-builds for a Debian ARM architecture and runs the unit and end-to-end tests of that
# build under qemu-user.
#   scripts/cross-build.sh armhf|arm64 [--no-test]
# Installs what is missing (scripts/cross-deps.sh), builds in build-ARCH/ with
# cmake/toolchains/ARCH.cmake, then runs ctest there: every test binary, and every korvanectl
# that the end-to-end tests start, runs under the emulator; the fake servers run inside the
# test binaries. The build also makes the package files (`cpack` in build-ARCH/ writes the .deb;
# scripts/package.sh does both).
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${1:-}
case $arch in
  armhf|arm64) ;;
  *) echo "usage: scripts/cross-build.sh armhf|arm64 [--no-test]" >&2; exit 2 ;;
esac
run_tests=1
[ "${2:-}" = "--no-test" ] && run_tests=0

scripts/cross-deps.sh "$arch"

build=build-$arch
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$arch.cmake" -DKORVANE_STATIC_DEPS=OFF \
  -DKORVANE_PACKAGE=ON >/dev/null
cmake --build "$build" -j "$jobs"
[ "$run_tests" = 1 ] || exit 0

# The crash-consistency shards run last, one at a time: each kills syncs at instants spread
# over the length of a run it measured first and must reach its count of kills within a fixed
# budget, which emulated runs slowed unevenly by a neighbour shard do not always leave room for.
cd "$build"
crash='^Shards/CrashConsistency\.'
status=0
ctest --output-on-failure -j "$jobs" -E "$crash" || status=1
ctest --output-on-failure -R "$crash" || status=1
exit "$status"
