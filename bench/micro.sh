#!/usr/bin/env bash
# Google Benchmark micro-benchmarks (bench/micro.cpp): the listing parser (one-pass scanner
# against the JSON document parser) on a 1,000-entry listing, and the SHA-256 of platform/digest
# against OpenSSL's (the reference only: korvanectl does not link OpenSSL).
#
#   bench/micro.sh [--out DIR]
#
# Writes DIR/micro.json (Google Benchmark's own export) and prints its table; DIR defaults to
# build/bench-results.
set -euo pipefail
source "$(dirname "$0")/common.sh"

out="$bench_root/build/bench-results"
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out="$2"; shift 2 ;;
    *) echo "usage: $0 [--out DIR]" >&2; exit 2 ;;
  esac
done

bench_install libbenchmark-dev
dir="$bench_root/build"
cmake -S "$bench_root" -B "$dir" -G Ninja >/dev/null
cmake --build "$dir" --target korvane_core >&2
mkdir -p "$out"
g++ -std=c++23 -O2 -I"$bench_root/src" -o "$dir/bench-micro" "$bench_root/bench/micro.cpp" \
  "$dir/libkorvane_core.a" -lbenchmark -lpthread -lcrypto -lyaml-cpp -ldl
"$dir/bench-micro" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/micro.json" --benchmark_out_format=json
