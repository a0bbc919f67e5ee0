#!/usr/bin/env bash
# The demo: builds korvanectl and the dev server, serves examples/repo as the device repository
# on 127.0.0.1, onboards a device into a temporary folder, syncs it, shows its status, its apps
# and the files that landed, then syncs again to show that nothing changed. Leaves nothing
# behind but the build folder. Exit status 0 only when every step worked.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DKORVANE_BUILD_TESTS=ON >/dev/null  # the dev server is a test tool
cmake --build build -j "$(nproc)" --target korvanectl korvane-devserver

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-demo-XXXXXX")
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The device's own folders: local storage (KORVANE_DEVICE_HOME) and a home for app states.
export KORVANE_DEVICE_HOME="$work/device"
export HOME="$work/home"
mkdir -p "$HOME"
unset GITEA_URL ONBOARD_API_URL
# Relative config paths of config.yaml land inside the local storage folder whatever the
# working folder; run from the work folder all the same, so that nothing can land elsewhere.
cd "$work"
korvanectl=("$root/build/korvanectl")

step() { printf '\n\033[1m$ %s\033[0m\n' "$*"; }

# The server prints its base URL as the first line of its standard output once it listens.
coproc SERVER { exec "$root/build/korvane-devserver" --repo "$root/examples/repo" 2>"$work/server.log"; }
server_pid=$SERVER_PID
if ! read -r url <&"${SERVER[0]}"; then
  echo "demo: the dev server did not start:" >&2
  cat "$work/server.log" >&2
  exit 1
fi
echo "dev server listening at $url (repository: examples/repo)"

step korvanectl onboard --api-url "$url" --email demo@example.com
"${korvanectl[@]}" onboard --api-url "$url" --email demo@example.com

step korvanectl sync
"${korvanectl[@]}" sync

step korvanectl status
"${korvanectl[@]}" status

step korvanectl app list
"${korvanectl[@]}" app list

step "find \$KORVANE_DEVICE_HOME -type f   # what landed on the device"
(cd "$KORVANE_DEVICE_HOME" && find . -type f | sort)
step "find \$HOME -type f   # the per-app state"
(cd "$HOME" && find . -type f | sort)

step "korvanectl sync   # again: nothing changed"
second=$("${korvanectl[@]}" sync)
printf '%s\n' "$second"
grep -q '^  Config is up to date, skipping\.\.\.$' <<<"$second"
if grep -q 'updated (' <<<"$second"; then
  echo "demo: the second sync installed something again" >&2
  exit 1
fi

echo
echo "Demo finished: onboarded, synced, and a second sync found everything up to date."
