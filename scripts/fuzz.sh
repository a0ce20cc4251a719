#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz and runs each for a bounded time
# (FUZZ_SECONDS, default 60) from the seed corpus in fuzz/corpus/. New inputs go to a
# temporary folder, so the committed corpus stays as it is.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCORVELA_WITH_GUI=OFF \
  -DCORVELA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_history_reader fuzz_byte_list -j "$(nproc)"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in history_reader byte_list; do
  work="$(mktemp -d)"
  echo "fuzz_$target: ${seconds}s"
  log="$build/fuzz_$target.log"
  # The fuzzer's running commentary goes to a log; only its closing figures, or the tail of a
  # failure, reach the console.
  if "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/" "$work" "$root/fuzz/corpus/$target" \
    >"$log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
  else
    tail -n 60 "$log"
    rm -rf "$work"
    exit 1
  fi
  rm -rf "$work"
done
