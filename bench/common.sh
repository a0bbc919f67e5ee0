# Shared helpers of the bench/ scripts: install what is missing, build korvanectl, note the
# machine. Sourced, not run.

bench_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Installs the build dependencies plus the tools the benchmarks use, from Debian's packages.
bench_install() {
  "$bench_root/scripts/install-deps.sh" hyperfine curl time nginx-light gnuplot-nox valgrind "$@"
}

# Builds korvanectl (RelWithDebInfo, the default build type) in $1 (default build/) unless
# KORVANECTL points at a binary already; prints the binary's path.
bench_build() {
  local dir="${1:-$bench_root/build}"
  if [ -n "${KORVANECTL:-}" ]; then echo "$KORVANECTL"; return; fi
  cmake -S "$bench_root" -B "$dir" -G Ninja >/dev/null
  cmake --build "$dir" --target korvanectl >&2
  echo "$dir/korvanectl"
}

# One line about the machine and its load, for the results.
bench_machine() {
  local cpu
  cpu="$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
  echo "machine: $(uname -srm), ${cpu:-unknown cpu}, $(nproc) cores, $(free -m | awk '/^Mem:/{print $2}') MiB RAM"
  echo "load: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) at $(date -u +%Y-%m-%dT%H:%M:%SZ)"
}
