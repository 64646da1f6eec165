#!/usr/bin/env bash
# Builds and runs the fuzz targets of fuzz/ (libFuzzer, clang 14).
#   scripts/fuzz.sh build  <dir>                  configure <dir> with VQ_FUZZ=ON and build the targets
#   scripts/fuzz.sh run    <dir> [seconds] [n]    fuzz every target for seconds (60), n at a time (1)
#   scripts/fuzz.sh replay <dir>                  run every seed and saved reproducer once
# FUZZ_TARGETS (names without "fuzz_", blank-separated) limits the targets;
# JOBS sets the build's parallelism. A run works on a copy of each seed
# corpus in <dir>/fuzz-corpus/<target>/ and leaves each finding's reproducer
# in <dir>/fuzz-findings/<target>/; fixed ones are saved under
# fuzz/<target>/regressions/ for the replay.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

mode=${1:?usage: scripts/fuzz.sh build|run|replay <dir> ...}
dir=${2:?build folder}
jobs=${JOBS:-$(nproc)}

targets() {
  if [ -n "${FUZZ_TARGETS:-}" ]; then
    printf '%s\n' $FUZZ_TARGETS
  else
    for d in fuzz/*/; do
      name=$(basename "$d")
      [ -f "fuzz/$name/$name.cpp" ] && echo "$name"
    done
  fi
}

# Sanitizer builds run on the platform allocator (LeakSanitizer cannot see
# into the pooled one); third-party blocks kept until exit are suppressed.
export VQ_ALLOCATOR=platform
export LSAN_OPTIONS="suppressions=$root/cmake/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

case "$mode" in
  build)
    scripts/setup-deps.sh
    # Rebuilds of the instrumented tree go through ccache when it is there.
    launcher=()
    if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null; then
      launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S . -B "$dir" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
      -DCMAKE_CXX_COMPILER=clang++-14 -DVQ_FUZZ=ON -DVQ_BUILD_TESTS=OFF -DVQ_BUILD_BENCHMARKS=OFF >/dev/null
    # shellcheck disable=SC2046
    cmake --build "$dir" -j "$jobs" --target $(targets | sed 's/^/fuzz_/')
    ;;
  replay)
    ctest --test-dir "$dir" -L fuzz --output-on-failure -j "$jobs"
    ;;
  run)
    seconds=${3:-60}
    parallel=${4:-1}
    mkdir -p "$dir/fuzz-corpus" "$dir/fuzz-findings" "$dir/fuzz-logs" "$dir/fuzz-tmp"
    # Findings of this run are the files newer than this mark.
    start="$dir/fuzz-logs/.start"
    touch "$start"
    fuzz_one() {
      local name=$1 bin="$dir/fuzz/fuzz_$1"
      local corpus="$dir/fuzz-corpus/$name" findings="$dir/fuzz-findings/$name" log="$dir/fuzz-logs/$name.log"
      mkdir -p "$corpus" "$findings"
      cp -n "fuzz/$name/corpus/"* "$corpus/" 2>/dev/null || true
      local dict=()
      [ -f "fuzz/$name/$name.dict" ] && dict=(-dict="fuzz/$name/$name.dict")
      # A target's own libFuzzer flags, one a line ("#" starts a comment).
      local flags=()
      [ -f "fuzz/$name/$name.options" ] && mapfile -t flags < <(grep -v '^ *\(#\|$\)' "fuzz/$name/$name.options")
      local status=0
      TMPDIR="$dir/fuzz-tmp" "$bin" "${dict[@]}" "${flags[@]}" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "fuzz/$name/regressions" >"$log" 2>&1 ||
        status=$?
      local runs rate found
      runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
      rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
      found=$(find "$findings" -type f -newer "$start" | wc -l)
      printf '%-20s runs %10s  runs/s %7s  findings %3s  exit %s  (log %s, reproducers %s/)\n' \
        "$name" "${runs:-?}" "${rate:-?}" "$found" "$status" "$log" "$findings"
    }
    export -f fuzz_one
    export dir seconds start
    targets | xargs -P "$parallel" -I{} bash -c 'fuzz_one {}'
    total=$(find "$dir/fuzz-findings" -type f -newer "$start" | wc -l)
    echo "fuzz: $total finding(s) in total; reproducers are in $dir/fuzz-findings/<target>/"
    [ "$total" -eq 0 ]
    ;;
  *)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
