#!/usr/bin/env bash
# Draws docs/benchmarks.png from the results of bench/sync.sh and bench/startup.sh.
#
#   bench/plot.sh [--in DIR] [--png FILE]
#
# Top left: median time of a sync (first run, no-op re-run) and of curl over the same URLs,
# per number of files (flat shape, targets on tmpfs). Top right: the same as ratios to curl,
# with the 1.2x line. Bottom left: peak RSS of the same runs, with the 10 MB line. Bottom
# right: median start-up time of each local command next to the C++ hello-world, with the
# 1.5x line.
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
# files  sync-first  sync-no-op  curl   (peak RSS, MB)
awk -F, '$1 == "flat" { m[$2 "," $3] = $8 / 1024; n[$2] = 1 }
         END { for (k in n) printf "%s %.2f %.2f %.2f\n", k, m[k ",sync first"], m[k ",sync no-op"], m[k ",curl"] }' \
  "$in/sync.csv" | sort -n >"$tmp/rss.dat"
# command  median-ms  (first row: the hello-world)
awk -F, 'NR > 1 { printf "\"%s\" %s\n", $1, $2 }' "$in/startup.csv" >"$tmp/startup.dat"
hello=$(awk -F, 'NR == 2 { print $2 }' "$in/startup.csv")
ratio_top=$(awk '{ for (i = 2; i <= 3; i++) if ($4 > 0 && $i / $4 > m) m = $i / $4 } END { print (m * 1.15 > 1.5 ? m * 1.15 : 1.5) }' "$tmp/sync.dat")

gnuplot <<PLOT
set terminal pngcairo size 1400,1000 font "DejaVu Sans,11"
set output "$png"
set multiplot layout 2,2
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set grid ytics
set key below horizontal

set title "sync of N files of 1 KiB (tmpfs), median"
set ylabel "milliseconds (log scale)"
set logscale y
set xlabel "files"
plot "$tmp/sync.dat" using 2:xtic(1) title "sync, first run" lc rgb "#1f77b4", \
     "" using 4 title "curl, same URLs, one connection" lc rgb "#7f7f7f", \
     "" using 3 title "sync, no-op re-run" lc rgb "#2ca02c"

unset logscale y
set title "sync / curl, medians (tmpfs)"
set ylabel "ratio to curl"
set yrange [0:$ratio_top]
plot "$tmp/sync.dat" using (\$2 / \$4):xtic(1) title "sync, first run" lc rgb "#1f77b4", \
     "" using (\$3 / \$4) title "sync, no-op re-run" lc rgb "#2ca02c", \
     1.2 with lines dt 2 lw 2 lc rgb "#d62728" title "1.2 x curl (target at 1,000 files)"

set title "peak RSS of the same runs"
set ylabel "MiB"
set yrange [0:*]
plot "$tmp/rss.dat" using 2:xtic(1) title "sync, first run" lc rgb "#1f77b4", \
     "" using 4 title "curl" lc rgb "#7f7f7f", \
     "" using 3 title "sync, no-op re-run" lc rgb "#2ca02c", \
     10 with lines dt 2 lw 2 lc rgb "#d62728" title "10 MB target (1,000 files)"

set title "start-up of local commands, median"
set ylabel "milliseconds"
set xlabel ""
set xtics rotate by -25
set yrange [0:$hello * 1.7]
plot "$tmp/startup.dat" using 2:xtic(1) notitle lc rgb "#1f77b4", \
     $hello * 1.5 with lines dt 2 lw 2 lc rgb "#d62728" title "1.5 x hello-world"
unset multiplot
PLOT
echo "wrote $png"
