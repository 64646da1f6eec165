#!/usr/bin/env bash
# Runs every benchmark binary of a build folder; each pairs our code with its
# baseline in the same run.
set -euo pipefail
build=${1:-build}
found=0
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2 "${@:2}"
done
[ "$found" -eq 1 ] || echo "No benchmarks built in $build/bench"
