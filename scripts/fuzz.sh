#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/*_fuzz.cpp) with ASan + UBSan in build-fuzz/ and runs each
# for a given time, starting from the committed seeds in fuzz/corpus/<target>/. New inputs
# go to build-fuzz/corpus/<target>/, crashes to build-fuzz/artifacts/<target>/.
#   scripts/fuzz.sh [--time SECONDS] [TARGET...]   default 300 s per target, every target
#   scripts/fuzz.sh --smoke                        CI: 20 s per target
# Exits non-zero when any target finds a crash. Prints the executions of each run.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=300
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) seconds=20 ;;
    --time) seconds="$2"; shift ;;
    -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
    *) targets+=("$1") ;;
  esac
  shift
done

scripts/install-deps.sh clang libclang-rt-14-dev
build=build-fuzz
cmake -S . -B "$build" -G Ninja -DKORVANE_FUZZ=ON -DKORVANE_SANITIZE=ON \
  -DKORVANE_BUILD_TESTS=OFF >/dev/null
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do t=$(basename "$f" .cpp); targets+=("${t%_fuzz}"); done
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/%/_fuzz}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
total=0
for t in "${targets[@]}"; do
  work="$build/corpus/$t" artifacts="$build/artifacts/$t/"
  mkdir -p "$work" "$artifacts" "fuzz/corpus/$t"
  log="$build/fuzz-$t.log"
  if "$build/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts" \
       "$work" "fuzz/corpus/$t" >"$log" 2>&1; then
    result=ok
  else
    result=CRASH
    failed+=("$t")
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  total=$((total + ${execs:-0}))
  printf 'fuzz %-20s %-5s %10s executions in %s s\n' "$t" "$result" "${execs:-?}" "$seconds"
done
echo "fuzz: $total executions in total"
if [ ${#failed[@]} -gt 0 ]; then
  for t in "${failed[@]}"; do
    echo "fuzz: $t crashed; see $build/fuzz-$t.log and $build/artifacts/$t/" >&2
    grep -E 'ERROR|property violated|SUMMARY' "$build/fuzz-$t.log" | head -5 >&2 || true
  done
  exit 1
fi
