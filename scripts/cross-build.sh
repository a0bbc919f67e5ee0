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

# Tests that qemu-user cannot run faithfully; each holds on a real ARM kernel.
# - Process.StartFailures: qemu runs the vfork child of posix_spawn as a plain fork, so an
#   exec failure never reaches the parent (posix_spawn succeeds and the child exits 127).
# - AtomicWriterTest.TracedInstallNeverRemovesTheTarget, DevServer.*: they exec an ARM
#   program directly (under strace; the dev server), which needs binfmt_misc registration.
# - HttpClient.TimeLimitCoversTheWholeExchange: its 300 ms budget runs out while the emulated
#   resolver thread starts, so curl reports a resolve timeout instead of a transfer timeout.
emulator_limits='^(Process\.StartFailures|AtomicWriterTest\.TracedInstallNeverRemovesTheTarget'
emulator_limits+='|DevServer\..*|HttpClient\.TimeLimitCoversTheWholeExchange)$'
cd "$build"
ctest --output-on-failure -j "$jobs" -E "$emulator_limits"
