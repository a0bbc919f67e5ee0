#!/usr/bin/env bash
# Start-up of the local commands against a C++ hello-world built here, with hyperfine.
#
#   bench/startup.sh [--runs N] [--out DIR]
#
# Writes DIR/startup.csv (hyperfine's figures in ms, plus the ratio of each median to the
# hello-world's), DIR/startup-libs.txt (binary size, shared libraries loaded at start) and
# DIR/startup.json (hyperfine's own export). DIR defaults to build/bench-results.
# KORVANECTL=path measures that binary instead of building one.
set -euo pipefail
source "$(dirname "$0")/common.sh"

runs=300
out="$bench_root/build/bench-results"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--out DIR]" >&2; exit 2 ;;
  esac
done

bench_install
bin="$(bench_build)"
mkdir -p "$out"
work="$(mktemp -d /dev/shm/korvane-startup.XXXXXX)"
trap 'rm -rf "$work"' EXIT

g++ -O2 -o "$work/hello" "$bench_root/bench/hello.cpp"

# A device that has been onboarded and synced, so that status and app list read real files.
dev="$work/device"
mkdir -p "$dev" "$work/home/.korvane"
cat >"$dev/device.json" <<'JSON'
{
  "device_uuid": "7f1c2a9e-3b4d-4e5f-8a6b-9c0d1e2f3a4b",
  "token": "0123456789abcdef0123456789abcdef",
  "gitea_url": "http://127.0.0.1:9",
  "repo_owner": "korvane",
  "repo_name": "devices",
  "onboarded_at": "2026-01-01T00:00:00Z",
  "user_identifier": {
    "email": "ops@example.com"
  }
}
JSON
cat >"$dev/.sync-state.json" <<'JSON'
{
  "last_sync": "2026-01-02T00:00:00Z",
  "config_hash": "sha256:0000000000000000000000000000000000000000000000000000000000000000",
  "skills": {
    "greeting": {
      "version": "1.0.0",
      "hash": "",
      "synced_at": "2026-01-02T00:00:00Z"
    }
  }
}
JSON
cat >"$dev/config.yaml" <<'YAML'
device:
  name: Bench board
apps:
  - name: sensord
    format: yaml
    config_path: apps/sensord/sensord.yaml
    mode: "0640"
    validator: "grep -q ^interval_seconds: {CONFIG_FILE}"
    reload_command: "true"
  - name: nginx
    type: directory
    config_path: apps/nginx
    exclude: ["*.bak", "README*"]
  - name: legacy-agent
    config_path: apps/legacy-agent/agent.yaml
    enabled: false
YAML
cat >"$work/home/.korvane/app-states.json" <<'JSON'
{
  "sensord": {
    "config_hash": "sha256:0000000000000000000000000000000000000000000000000000000000000000",
    "server_version": "",
    "synced_at": "2026-01-02T00:00:00Z"
  }
}
JSON

export HOME="$work/home" KORVANE_DEVICE_HOME="$dev"
names=(hello-world "status --json" uuid "app list" --help "completion request")
cmds=("$work/hello" "$bin status --json" "$bin uuid" "$bin app list" "$bin --help" "$bin __complete app \"\"")
for c in "${cmds[@]:1}"; do  # every command must work before it is timed
  eval "$c" >/dev/null || { echo "startup: '$c' failed" >&2; exit 1; }
done

args=()
for i in "${!cmds[@]}"; do args+=("--command-name=${names[$i]}" "${cmds[$i]}"); done
hyperfine -N --warmup 20 --runs "$runs" --export-csv "$work/h.csv" --export-json "$out/startup.json" \
  "${args[@]}" >&2

# command,mean,stddev,median,user,system,min,max (seconds) -> ms, with median / hello median.
awk -F, 'NR == 1 { print "command,median_ms,mean_ms,stddev_ms,min_ms,ratio_median_to_hello"; next }
         NR == 2 { hello = $4 }
         { printf "%s,%.3f,%.3f,%.3f,%.3f,%.2f\n", $1, $4*1000, $2*1000, $3*1000, $7*1000, $4/hello }' \
  "$work/h.csv" >"$out/startup.csv"

{
  bench_machine
  echo "runs per command: $runs (after 20 warm-up runs), hyperfine -N (no shell)"
  echo "binary: $bin"
  echo "binary size: $(stat -c %s "$bin") bytes as built; $(strip -o "$work/stripped" "$bin" && stat -c %s "$work/stripped") bytes stripped"
  echo "hello-world size: $(stat -c %s "$work/hello") bytes"
  echo "shared libraries loaded by 'status --json':"
  LD_DEBUG=files "$bin" status --json 2>&1 >/dev/null | sed -n 's/.*file=\([^ ]*\).*\[0\];  needed by.*/  \1/p' | sort -u
  echo "shared libraries loaded by the hello-world:"
  LD_DEBUG=files "$work/hello" 2>&1 >/dev/null | sed -n 's/.*file=\([^ ]*\).*\[0\];  needed by.*/  \1/p' | sort -u
} >"$out/startup-libs.txt"

column -t -s, "$out/startup.csv"
cat "$out/startup-libs.txt"
