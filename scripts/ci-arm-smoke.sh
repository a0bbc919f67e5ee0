#!/usr/bin/env bash
# A quick check of the armhf build under qemu-user, for CI runs too short for the whole cross
# test suite (scripts/cross-build.sh armhf): help, uuid, and an onboard + sync + status
# against the dev server (a native build of tools/devserver) serving a small repository.
#   scripts/ci-arm-smoke.sh [armhf|arm64]
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${1:-armhf}
case $arch in armhf) qemu=qemu-arm ;; arm64) qemu=qemu-aarch64 ;;
  *) echo "usage: scripts/ci-arm-smoke.sh [armhf|arm64]" >&2; exit 2 ;; esac

scripts/cross-deps.sh "$arch"
cmake -S . -B "build-$arch" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$arch.cmake" -DKORVANE_STATIC_DEPS=OFF \
  -DKORVANE_PACKAGE=ON >/dev/null
cmake --build "build-$arch" -j "$(nproc)" --target korvanectl
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target korvane-devserver

bin=$PWD/build-$arch/korvanectl
file -b "$bin" | grep -q 'ARM' || { echo "smoke: $bin is not an ARM binary" >&2; exit 1; }
work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/home" "$work/repo/devices/example/skills/hello"
printf 'device:\n  name: smoke\n' >"$work/repo/devices/example/config.yaml"
printf 'Say hello.\n' >"$work/repo/devices/example/skills/hello/SKILL.md"

passed=0 failed=0
check() {  # check NAME COMMAND...: runs the command, counts and reports the outcome
  local name=$1; shift
  if "$@" >"$work/out" 2>&1; then
    passed=$((passed + 1)); echo "ok   $name"
  else
    failed=$((failed + 1)); echo "FAIL $name"; sed 's/^/     /' "$work/out"
  fi
}
k() { env -i PATH=/usr/bin:/bin HOME="$work/home" "$qemu" "$bin" "$@"; }

help_ok() { k --help | grep -qx '  korvanectl \[command\]'; }
uuid_ok() { k uuid | grep -Eq '[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}'; }
check "help" help_ok
check "uuid" uuid_ok

# The dev server prints its base URL as its first line.
exec 3< <(exec build/korvane-devserver --repo "$work/repo" 2>"$work/server.log")
server_pid=$!
read -r url <&3 || { echo "smoke: the dev server did not start" >&2; cat "$work/server.log" >&2; exit 1; }

check "onboard" k onboard --api-url "$url" -d smoke-1 -e smoke@example.com
check "sync" k sync
synced_ok() {
  cmp "$work/repo/devices/example/config.yaml" "$work/home/.korvane/config.yaml" &&
    cmp "$work/repo/devices/example/skills/hello/SKILL.md" "$work/home/.korvane/skills/hello/SKILL.md"
}
check "sync installed config.yaml and the skill" synced_ok
status_ok() { k status --json | grep -q '"uuid": "smoke-1"'; }
check "status" status_ok

echo "ci-arm-smoke ($arch): $passed passed, $failed failed"
[ "$failed" -eq 0 ]
