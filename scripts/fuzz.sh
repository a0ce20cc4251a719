#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz and runs each for a bounded time
# (FUZZ_SECONDS, default 30) from its seed corpus in fuzz/corpus/ when it has one. New inputs go
# to a temporary folder, so the committed corpus stays as it is.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-30}"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCORVELA_WITH_GUI=OFF \
  -DCORVELA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Every fuzz_NAME.cpp of fuzz/ is a target, so a new one is fuzzed without being listed here.
targets=()
for source in "$root"/fuzz/fuzz_*.cpp; do
  name="$(basename "$source" .cpp)"
  targets+=("${name#fuzz_}")
done
cmake --build "$build" --target "${targets[@]/#/fuzz_}" -j "$(nproc)"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in "${targets[@]}"; do
  # The scanner is compared with a reference that tries every position: short inputs keep it
  # quick enough to try many.
  max_len=65536
  [ "$target" = scanner_reference ] && max_len=4096
  work="$(mktemp -d)"
  seeds=()
  [ -d "$root/fuzz/corpus/$target" ] && seeds=("$root/fuzz/corpus/$target")
  echo "fuzz_$target: ${seconds}s"
  log="$build/fuzz_$target.log"
  # The fuzzer's running commentary goes to a log; only its closing figures, or the tail of a
  # failure, reach the console.
  if "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/" "$work" "${seeds[@]}" \
    >"$log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
  else
    tail -n 60 "$log"
    rm -rf "$work"
    exit 1
  fi
  rm -rf "$work"
done
