#!/usr/bin/env bash
# korvanectl sync against curl fetching the same URLs, both from a local nginx that serves a
# Gitea-shaped device repository on 127.0.0.1.
#
#   bench/sync.sh [--sizes "100 1000 10000"] [--shapes "flat nested"] [--disk DIR]
#                 [--no-disk] [--no-devserver] [--out DIR]
#   bench/sync.sh --callgrind [--out DIR]
#   bench/sync.sh --massif [--sizes "1000 10000"] [--shapes flat] [--out DIR]
#
# For each shape and N: one directory app of N files of 1 KiB ("nested": ten subfolders and
# four files of 100 KiB at the top). Three commands, timed by hyperfine:
#   sync first     a device with only its device.json (every file installed)
#   sync no-op     a second run over an unchanged repository
#   curl           one curl process fetching every URL the first sync requested, in the same
#                  order, over one connection, into a fresh folder of the same file system
# One extra, untimed run of each is made for the figures hyperfine cannot give: peak RSS
# (/usr/bin/time), and from nginx's access log the requests, connections, URLs fetched more than
# once and bytes sent; strace counts the writes of the state files and the flushes.
# The targets are on tmpfs (/dev/shm); "--disk DIR" (default build/, in the checkout) repeats
# N = 1,000 flat with the device folder on a real disk, which shows what the durability
# flushes cost.
# Memory floor: peak RSS of bench/curl_floor.cpp (loads libcurl as korvanectl does and makes
# one request), of `korvanectl uuid` and of the hello-world (DIR/sync-memory.txt).
# The dev server (build/korvane-devserver) is timed once against nginx, curl and a first sync
# of 1,000 files from each, to show whether it could serve this benchmark.
#
# --callgrind profiles instead (valgrind --tool=callgrind, instruction counts, which the load
# of the machine does not disturb) a first sync and a no-op sync of 1,000 files:
# DIR/callgrind.{first,noop}.out and DIR/callgrind.{first,noop}.txt (callgrind_annotate).
# --massif records the heap of a first sync of each shape and N (valgrind --tool=massif,
# default flat, N = 1,000 and 10,000): DIR/massif.SHAPE-N.out and .txt (ms_print).
#
# Results: DIR/sync.csv, DIR/sync-disk.csv, DIR/sync-devserver.txt, DIR/sync-memory.txt,
# DIR/sync-*.json (hyperfine's exports), DIR/sync-ratios.txt (sync / curl per case);
# DIR defaults to build/bench-results.
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/gitea_tree.sh"

sizes="100 1000 10000"
shapes="flat nested"
disk="$bench_root/build"
devserver=1
callgrind=0
massif=0
out="$bench_root/build/bench-results"
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes="$2"; shift 2 ;;
    --shapes) shapes="$2"; shift 2 ;;
    --disk) disk="$2"; shift 2 ;;
    --no-disk) disk=""; shift ;;
    --no-devserver) devserver=0; shift ;;
    --out) out="$2"; shift 2 ;;
    --callgrind) callgrind=1; shift ;;
    --massif) massif=1; shift ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d' >&2; exit 2 ;;
  esac
done

bench_install strace
bin="$(bench_build)"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
work="$(mktemp -d /dev/shm/korvane-sync.XXXXXX)"
disk_work=""
cleanup() {
  [ -f "$work/nginx/nginx.pid" ] && kill "$(cat "$work/nginx/nginx.pid")" 2>/dev/null || true
  if [ -n "${devserver_pid:-}" ]; then kill "$devserver_pid" 2>/dev/null || true; fi
  rm -rf "$work"
  [ -n "$disk_work" ] && rm -rf "$disk_work"
  return 0
}
trap cleanup EXIT

dev=7f1c2a9e-3b4d-4e5f-8a6b-9c0d1e2f3a4b
token=0123456789abcdef0123456789abcdef
root="$work/srv"

# ---- nginx on a free loopback port ----
start_nginx() {
  local n="$work/nginx" port try
  mkdir -p "$n/tmp" "$root"
  for try in 1 2 3 4 5 6 7 8; do
    port=$(shuf -i 20000-60000 -n 1)
    {
      [ "$(id -u)" -eq 0 ] && echo "user root root;"
      cat <<CONF
worker_processes 1;
pid $n/nginx.pid;
error_log $n/error.log warn;
events { worker_connections 64; }
http {
  log_format bench '\$connection \$connection_requests \$status \$body_bytes_sent \$bytes_sent \$request_uri';
  access_log $n/access.log bench;
  client_body_temp_path $n/tmp/body;
  proxy_temp_path $n/tmp/proxy;
  fastcgi_temp_path $n/tmp/fastcgi;
  uwsgi_temp_path $n/tmp/uwsgi;
  scgi_temp_path $n/tmp/scgi;
  sendfile on;
  tcp_nodelay on;
  keepalive_requests 1000000;
  keepalive_timeout 300s;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port;
    root $root;
    location ~ ^/api/v1/repos/[^/]+/[^/]+/contents/(.*)\$ {
      default_type application/json;
      try_files /contents/\$1/.listing.json =404;
    }
    location ~ ^/api/v1/repos/[^/]+/[^/]+/raw/(.*)\$ {
      try_files /raw/\$1 =404;
    }
  }
}
CONF
    } >"$n/nginx.conf"
    if nginx -e "$n/error.log" -p "$n" -c "$n/nginx.conf" 2>>"$n/error.log"; then
      base="http://127.0.0.1:$port"
      return 0
    fi
  done
  echo "sync bench: nginx did not start:" >&2
  cat "$n/error.log" >&2
  exit 1
}
start_nginx
log="$work/nginx/access.log"

# ---- a device folder holding only its record ----
# new_device DIR: DIR/device (KORVANE_DEVICE_HOME) and DIR/home (HOME), fresh.
new_device() {
  rm -rf "$1" && mkdir -p "$1/device" "$1/home"
  cat >"$1/device/device.json" <<JSON
{
  "device_uuid": "$dev",
  "token": "$token",
  "gitea_url": "$base",
  "repo_owner": "korvane",
  "repo_name": "devices",
  "onboarded_at": "2026-01-01T00:00:00Z",
  "user_identifier": {}
}
JSON
}
# The command lines hyperfine runs (no shell): a fresh device, one sync in a device folder.
sync_cmd() { echo "env HOME=$1/home KORVANE_DEVICE_HOME=$1/device $bin sync"; }
cat >"$work/reset.sh" <<EOF2
#!/usr/bin/env bash
# Called by hyperfine before each timed run of a first sync or of curl.
set -e
$(declare -f new_device)
dev=$dev token=$token base=\$3
case "\$1" in
  device) new_device "\$2" ;;
  folder) rm -rf "\$2" && mkdir -p "\$2" ;;
esac
EOF2

# ---- figures from one run ----
# log_stats: requests connections duplicate-URLs body-bytes bytes-sent from the access log.
log_stats() {
  awk '{ req++; conn[$1] = 1; seen[$6]++; body += $4; sent += $5 }
       END { c = 0; for (k in conn) c++; d = 0; for (k in seen) if (seen[k] > 1) d += seen[k] - 1
             printf "%d,%d,%d,%d,%d", req, c, d, body, sent }' "$log"
}
# traced NAME RESET CMD...: runs RESET (a shell line) and CMD once under /usr/bin/time, then
# RESET and CMD again under strace; prints
# peak-RSS-KiB,requests,connections,duplicates,body-bytes,bytes-sent,state-writes,flushes
# The access log of the first run is kept as $work/NAME.log.
traced() {
  local name="$1" reset="$2"; shift 2
  bash -c "$reset"
  : >"$log"
  /usr/bin/time -f '%M' -o "$work/$name.rss" "$@" >"$work/$name.out" 2>"$work/$name.err" ||
    { echo "sync bench: '$*' failed:" >&2; cat "$work/$name.err" >&2; exit 1; }
  cp "$log" "$work/$name.log"
  local stats; stats="$(log_stats)"
  bash -c "$reset"
  strace -f -qq -e trace=openat,fsync,fdatasync -o "$work/$name.strace" "$@" >/dev/null 2>&1 || true
  local states flushes
  states=$(grep -E 'O_WRONLY|O_RDWR' "$work/$name.strace" |
           grep -cE '(\.sync-state\.json|app-states\.json|\.korvane-hashes\.json)(\.tmp)?"' || true)
  flushes=$(grep -cE '^[0-9]+ +f(data)?sync\(' "$work/$name.strace" || true)
  echo "$(cat "$work/$name.rss"),$stats,$states,$flushes"
}

# curl_config FILE TARGET: a curl config that fetches, in order, every URL of the last
# sync's log (saved as $work/urls), the raw files into TARGET mirroring the repository and the
# listings into TARGET/.listings.
curl_config() {
  awk -v base="$base" -v target="$2" -v token="$token" '
    BEGIN { print "silent"; print "show-error"; print "fail"; print "create-dirs"
            print "header = \"Authorization: token " token "\""
            print "header = \"Accept: application/json\"" }
    { uri = $0; print "url = \"" base uri "\""
      if (uri ~ /\/raw\/devices\//) { sub(/.*\/raw\/devices\/[^\/]+\//, "", uri); print "output = \"" target "/" uri "\"" }
      else print "output = \"" target "/.listings/" NR ".json\"" }' "$work/urls" >"$1"
}

# hyperfine_json FILE NAME: median, mean, stddev (seconds) and runs of command NAME.
hyperfine_json() {
  tr -d '\n ' <"$1" | sed 's/{"command":/\n&/g' | grep -F "\"command\":\"${2// /}\"" |
    sed -E 's/.*"mean":([0-9.e-]+).*"stddev":([0-9.e-]+|null).*"median":([0-9.e-]+).*"times":\[([^]]*)\].*/\3,\1,\2,\4/' |
    awk -F, '{ printf "%s,%s,%s,%d", $1, $2, $3, NF - 3 }'
}

runs_for() { if [ "$1" -le 100 ]; then echo 20; elif [ "$1" -le 1000 ]; then echo 10; else echo 3; fi; }

if [ "$callgrind" = 1 ]; then
  gitea_tree "$root" "$dev" 1000 flat "$base"
  new_device "$work/t/cg"
  for run in first noop; do
    env HOME="$work/t/cg/home" KORVANE_DEVICE_HOME="$work/t/cg/device" valgrind --tool=callgrind \
      --callgrind-out-file="$out/callgrind.$run.out" "$bin" sync >/dev/null 2>"$work/cg.err" ||
      { cat "$work/cg.err" >&2; exit 1; }
    callgrind_annotate --inclusive=yes "$out/callgrind.$run.out" 2>/dev/null | sed -n "1,60p" >"$out/callgrind.$run.txt"
    callgrind_annotate "$out/callgrind.$run.out" 2>/dev/null | sed -n "1,40p" >>"$out/callgrind.$run.txt"
    grep -m1 'PROGRAM TOTALS' "$out/callgrind.$run.txt" | sed "s/^/$run: /"
  done
  exit 0
fi

if [ "$massif" = 1 ]; then
  [ "$sizes" = "100 1000 10000" ] && sizes="1000 10000"
  [ "$shapes" = "flat nested" ] && shapes=flat
  for shape in $shapes; do
    for n in $sizes; do
      gitea_tree "$root" "$dev" "$n" "$shape" "$base"
      new_device "$work/t/ms"
      env HOME="$work/t/ms/home" KORVANE_DEVICE_HOME="$work/t/ms/device" valgrind --tool=massif \
        --massif-out-file="$out/massif.$shape-$n.out" "$bin" sync >/dev/null 2>"$work/ms.err" ||
        { cat "$work/ms.err" >&2; exit 1; }
      ms_print "$out/massif.$shape-$n.out" >"$out/massif.$shape-$n.txt"
      echo "$shape N=$n: heap peak $(grep -o 'mem_heap_B=[0-9]*' "$out/massif.$shape-$n.out" | cut -d= -f2 | sort -n | tail -1) bytes"
    done
  done
  exit 0
fi

header="shape,files,command,median_s,mean_s,stddev_s,runs,peak_rss_kib,requests,connections,duplicate_fetches,body_bytes,bytes_sent,state_file_writes,flushes"
echo "$header" >"$out/sync.csv"

# bench_case SHAPE N TARGET-BASE CSV [TAG]: one repository, the three commands, one CSV row each.
bench_case() {
  local shape="$1" n="$2" tbase="$3" csv="$4" tag="${5:-}"
  local runs; runs=$(runs_for "$n")
  local first="$tbase/first" noop="$tbase/noop" timed="$tbase/timed" curldir="$tbase/curl"
  echo "== $shape N=$n $tag" >&2

  local s_first; s_first="$(traced first "bash $work/reset.sh device $first $base" $(sync_cmd "$first"))"
  grep -q '^Sync completed successfully!$' "$work/first.out"
  local installed; installed=$(find "$first/device/apps/bench" -type f ! -name '*.bak' ! -name '.korvane-hashes.json' | wc -l)
  local expected; expected=$(find "$root/raw/devices/$dev/configs/bench" -type f | wc -l)
  [ "$installed" -eq "$expected" ] || { echo "sync bench: $installed files installed, $expected served" >&2; exit 1; }
  awk '{ print $6 }' "$work/first.log" >"$work/urls"
  # On the same device again: both runs of the traced no-op are no-ops.
  local s_noop; s_noop="$(traced noop true $(sync_cmd "$first"))"
  grep -q 'Writing to:' "$work/noop.out" && { echo "sync bench: the no-op run wrote files" >&2; exit 1; }

  curl_config "$work/curl.cfg" "$curldir"
  local s_curl; s_curl="$(traced curl "bash $work/reset.sh folder $curldir" curl --config "$work/curl.cfg")"
  rm -rf "$curldir"

  new_device "$noop"
  $(sync_cmd "$noop") >/dev/null
  hyperfine -N --runs "$runs" --export-json "$work/h.json" \
    --prepare "bash $work/reset.sh device $timed $base" --command-name "sync first" "$(sync_cmd "$timed")" \
    --prepare "true" --command-name "sync no-op" "$(sync_cmd "$noop")" \
    --prepare "bash $work/reset.sh folder $curldir" --command-name "curl" "curl --config $work/curl.cfg" >&2
  cp "$work/h.json" "$out/sync-$shape-$n$tag.json"
  echo "$shape,$n,sync first,$(hyperfine_json "$work/h.json" "sync first"),$s_first" >>"$csv"
  echo "$shape,$n,sync no-op,$(hyperfine_json "$work/h.json" "sync no-op"),$s_noop" >>"$csv"
  echo "$shape,$n,curl,$(hyperfine_json "$work/h.json" curl),$s_curl" >>"$csv"
  rm -rf "$first" "$noop" "$timed" "$curldir"
}

for shape in $shapes; do
  for n in $sizes; do
    gitea_tree "$root" "$dev" "$n" "$shape" "$base"
    bench_case "$shape" "$n" "$work/t" "$out/sync.csv"
  done
done

if [ -n "$disk" ]; then
  disk_work="$(mktemp -d "$disk/korvane-sync.XXXXXX")"
  echo "$header" >"$out/sync-disk.csv"
  gitea_tree "$root" "$dev" 1000 flat "$base"
  bench_case flat 1000 "$work/t" "$out/sync-disk.csv" "-tmpfs"
  bench_case flat 1000 "$disk_work" "$out/sync-disk.csv" "-disk"
  sed -i -e '2,4s/^flat,/flat-tmpfs,/' -e '5,7s/^flat,/flat-disk,/' "$out/sync-disk.csv"
fi

# ---- memory floor: what a process costs before any file is synced ----
# libstdc++ linked in, as korvanectl does, so that only libcurl's own libraries are loaded.
g++ -O2 -static-libstdc++ -static-libgcc -o "$work/curl_floor" "$bench_root/bench/curl_floor.cpp" -ldl
g++ -O2 -o "$work/hello" "$bench_root/bench/hello.cpp"
gitea_tree "$root" "$dev" 100 flat "$base"
rss() { /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null 2>&1; cat "$work/rss"; }
config_url="$base/api/v1/repos/korvane/devices/raw/devices/$dev/config.yaml"
{
  echo "peak RSS, KiB (/usr/bin/time):"
  echo "  hello-world (bench/hello.cpp)                        $(rss "$work/hello")"
  echo "  korvanectl uuid (no libcurl loaded)                  $(rss "$bin" uuid)"
  echo "  curl_floor: dlopen libcurl + one GET of config.yaml  $(rss "$work/curl_floor" "$config_url")"
  for lib in libcurl-gnutls.so.4 libcurl-nss.so.4; do  # other builds of libcurl, when present
    "$work/curl_floor" --lib "$lib" "$config_url" >/dev/null 2>&1 &&
      printf '  curl_floor --lib %-22s              %s\n' "$lib" "$(rss "$work/curl_floor" --lib "$lib" "$config_url")"
  done
  echo "  curl, one GET of config.yaml                         $(rss curl -s -o /dev/null "$config_url")"
  echo "shared libraries libcurl.so.4 brings (ldd): $(ldd "$(ldconfig -p | awk '/libcurl.so.4 .*x86-64/ { print $NF; exit }')" | wc -l)"
  echo "resident KiB per mapping of curl_floor after its request (/proc/self/smaps), largest first:"
  "$work/curl_floor" --maps "$config_url" | tail -n +2 | head -40
} >"$out/sync-memory.txt"

if [ "$devserver" = 1 ]; then
  # KORVANE_DEVSERVER=path uses that binary; otherwise build/'s, built when missing.
  ds="${KORVANE_DEVSERVER:-$bench_root/build/korvane-devserver}"
  [ -x "$ds" ] || cmake --build "$bench_root/build" --target korvane-devserver >&2
  gitea_tree "$root" "$dev" 1000 flat "$base"
  "$ds" --repo "$root/raw" >"$work/devserver.out" 2>"$work/devserver.err" &
  devserver_pid=$!
  for _ in $(seq 100); do [ -s "$work/devserver.out" ] && break; sleep 0.1; done
  ds_base="$(head -1 "$work/devserver.out")"
  # The dev server serves only devices it has onboarded, with the token it issued.
  ds_token="$(curl -sf -X POST -H 'Content-Type: application/json' \
      -d "{\"device_uuid\":\"$dev\",\"user_identifier\":{\"email\":\"bench@example.com\"}}" \
      "$ds_base/api/v1/devices/onboard" | sed -n 's/.*"token": *"\([^"]*\)".*/\1/p')"
  [ -n "$ds_token" ] || { echo "sync bench: the dev server did not onboard the device" >&2; exit 1; }
  # The URLs of a first sync of this repository, pointed at each server in turn.
  new_device "$work/t/probe" && : >"$log" && $(sync_cmd "$work/t/probe") >/dev/null
  awk '{ print $6 }' "$log" >"$work/urls"
  curl_config "$work/curl-nginx.cfg" "$work/t/c1"
  sed -e "s|$base|$ds_base|" -e "s|$work/t/c1|$work/t/c2|" -e "s|token $token|token $ds_token|" \
    "$work/curl-nginx.cfg" >"$work/curl-ds.cfg"
  # A device record naming the dev server, for korvanectl's own run against it.
  cat >"$work/reset-ds.sh" <<EOF2
#!/usr/bin/env bash
set -e
rm -rf "\$1" && mkdir -p "\$1/device" "\$1/home"
sed -e 's|$base|$ds_base|' -e 's|$token|$ds_token|' "$work/t/probe/device/device.json" >"\$1/device/device.json"
EOF2
  hyperfine -N --runs 5 --export-json "$out/sync-devserver.json" \
    --prepare "bash $work/reset.sh folder $work/t/c1" --command-name "curl from nginx" "curl --config $work/curl-nginx.cfg" \
    --prepare "bash $work/reset.sh folder $work/t/c2" --command-name "curl from devserver" "curl --config $work/curl-ds.cfg" \
    --prepare "bash $work/reset.sh device $work/t/s1 $base" --command-name "sync from nginx" "$(sync_cmd "$work/t/s1")" \
    --prepare "bash $work/reset-ds.sh $work/t/s2" --command-name "sync from devserver" "$(sync_cmd "$work/t/s2")" >&2
  {
    echo "1,000 files (flat), first sync and curl over one connection, median seconds:"
    for c in "curl from nginx" "curl from devserver" "sync from nginx" "sync from devserver"; do
      printf '  %-20s %s\n' "$c" "$(hyperfine_json "$out/sync-devserver.json" "$c" | cut -d, -f1)"
    done
    echo "  app folder listing: dev server $(curl -s -H "Authorization: token $ds_token" "$ds_base/api/v1/repos/korvane/devices/contents/devices/$dev/configs/bench" | wc -c) bytes, nginx $(wc -c <"$root/contents/devices/$dev/configs/bench/.listing.json") bytes"
    echo "  one 1 KiB file as korvanectl asks for it (any encoding): dev server answers $(curl -s -D - -o /dev/null --compressed -H "Authorization: token $ds_token" "$ds_base/api/v1/repos/korvane/devices/raw/devices/$dev/configs/bench/f00000.conf" | tr -d '\r' | awk -F': ' 'tolower($1) == "content-encoding" { print $2 }' | grep . || echo identity), nginx $(curl -s -D - -o /dev/null --compressed "$base/api/v1/repos/korvane/devices/raw/devices/$dev/configs/bench/f00000.conf" | tr -d '\r' | awk -F': ' 'tolower($1) == "content-encoding" { print $2 }' | grep . || echo identity)"
  } >"$out/sync-devserver.txt"
  kill "$devserver_pid" && wait "$devserver_pid" 2>/dev/null || true
  devserver_pid=""
fi

# sync / curl per case, from the medians.
ratios() {
  awk -F, 'NR > 1 { k = $1 " N=" $2; if (!(k in seen)) { seen[k] = 1; order[++n] = k }; t[k, $3] = $4 }
           END { printf "%-20s %10s %10s %10s %12s %12s\n", "case", "first s", "no-op s", "curl s", "first/curl", "no-op/curl"
                 for (i = 1; i <= n; i++) { k = order[i]
                   printf "%-20s %10.3f %10.3f %10.3f %12.2f %12.2f\n", k, t[k, "sync first"], t[k, "sync no-op"],
                          t[k, "curl"], t[k, "sync first"] / t[k, "curl"], t[k, "sync no-op"] / t[k, "curl"] } }' "$1"
}
{
  ratios "$out/sync.csv"
  [ -f "$out/sync-disk.csv" ] && ratios "$out/sync-disk.csv" | tail -n +2
} >"$out/sync-ratios.txt"

bench_machine >"$out/sync-machine.txt"
cat "$out/sync-machine.txt"
column -t -s, "$out/sync.csv"
[ -f "$out/sync-disk.csv" ] && column -t -s, "$out/sync-disk.csv"
[ -f "$out/sync-devserver.txt" ] && cat "$out/sync-devserver.txt"
cat "$out/sync-memory.txt"
cat "$out/sync-ratios.txt"
exit 0
