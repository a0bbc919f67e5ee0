#!/usr/bin/env bash
# Draws docs/benchmarks.png from the results of bench/sync.sh and bench/startup.sh.
#
#   bench/plot.sh [--in DIR] [--png FILE]
#
# Left: median time of a sync (first run, no-op re-run) and of curl over the same URLs, per
# number of files (flat shape, targets on tmpfs). Right: median start-up time of each local
# command next to the C++ hello-world, with the 1.5x line.
set -euo pipefail
source "$(dirname "$0")/common.sh"

in="$bench_root/build/bench-results"
png="$bench_root/docs/benchmarks.png"
while [ $# -gt 0 ]; do
  case "$1" in
    --in) in="$2"; shift 2 ;;
    --png) png="$2"; shift 2 ;;
    *) echo "usage: $0 [--in DIR] [--png FILE]" >&2; exit 2 ;;
  esac
done
command -v gnuplot >/dev/null || "$bench_root/scripts/install-deps.sh" gnuplot-nox

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
# files  sync-first  sync-no-op  curl   (milliseconds)
awk -F, '$1 == "flat" { t[$2 "," $3] = $4 * 1000; n[$2] = 1 }
         END { for (k in n) printf "%s %.2f %.2f %.2f\n", k, t[k ",sync first"], t[k ",sync no-op"], t[k ",curl"] }' \
  "$in/sync.csv" | sort -n >"$tmp/sync.dat"
# command  median-ms  (first row: the hello-world)
awk -F, 'NR > 1 { printf "\"%s\" %s\n", $1, $2 }' "$in/startup.csv" >"$tmp/startup.dat"
hello=$(awk -F, 'NR == 2 { print $2 }' "$in/startup.csv")

gnuplot <<PLOT
set terminal pngcairo size 1400,560 font "DejaVu Sans,11"
set output "$png"
set multiplot layout 1,2
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set grid ytics
set key top left

set title "sync of N files of 1 KiB (tmpfs), median"
set ylabel "milliseconds (log scale)"
set logscale y
set xlabel "files"
plot "$tmp/sync.dat" using 2:xtic(1) title "sync, first run" lc rgb "#1f77b4", \
     "" using 4 title "curl, same URLs, one connection" lc rgb "#7f7f7f", \
     "" using 3 title "sync, no-op re-run" lc rgb "#2ca02c"

unset logscale y
set title "start-up of local commands, median"
set ylabel "milliseconds"
set xlabel ""
set xtics rotate by -25
set yrange [0:*]
plot "$tmp/startup.dat" using 2:xtic(1) notitle lc rgb "#1f77b4", \
     $hello * 1.5 with lines dt 2 lw 2 lc rgb "#d62728" title "1.5 x hello-world"
unset multiplot
PLOT
echo "wrote $png"
