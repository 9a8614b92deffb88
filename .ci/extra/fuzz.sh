#!/usr/bin/env bash
# Every fuzz harness (fuzz/<name>.cpp, built with clang and libFuzzer into build-fuzz) for a bounded
# time over a temporary copy of its seed corpus (fuzz/corpus/<name>/). A crash or a failed check fails
# the script; the reproducer is kept under build-fuzz/crashes/ and printed.
#   FUZZ_SECONDS=N  seconds per harness (default 20)      FUZZ_ONLY=name  run one harness
#   FUZZ_MAX_LEN=N  longest input in bytes (default 1 MiB: inputs must reach far past the readers'
#                   nesting limits, deeper than a recursive reader's stack holds; the seeds hold such)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-20}
max_len=${FUZZ_MAX_LEN:-1048576}
cxx=${FUZZ_CXX:-clang++-14}
cc=${FUZZ_CC:-clang-14}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" -DHALCYRA_FUZZ=ON -DHALCYRA_WERROR=ON \
  "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j"$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p build-fuzz/crashes
failed=()
for harness in build-fuzz/bin/fuzz_*; do
  name=${harness##*/fuzz_}
  [ -z "${FUZZ_ONLY:-}" ] || [ "$name" = "$FUZZ_ONLY" ] || continue
  corpus="$work/$name/corpus"
  artifacts="$work/$name/artifacts"
  mkdir -p "$corpus" "$artifacts" "$work/$name/tmp"
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
  echo "== fuzz_$name (${seconds}s)"
  # The harnesses' temporary folders go under the work folder, so that a crash leaves nothing behind.
  if TMPDIR="$work/$name/tmp" ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
       "$harness" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$artifacts/" "$corpus" >"$work/$name/log" 2>&1; then
    grep -E "^stat::number_of_executed_units|^stat::new_units_added" "$work/$name/log" | tr '\n' ' '
    echo
  else
    failed+=("$name")
    tail -n 60 "$work/$name/log"
    for crash in "$artifacts"/*; do
      [ -e "$crash" ] || continue
      kept="build-fuzz/crashes/${name}-${crash##*/}"
      cp "$crash" "$kept"
      echo "-- reproducer: $kept ($(stat -c %s "$kept") bytes); run: $harness $kept"
      echo "-- base64 (first 4 KiB):"
      head -c 4096 "$kept" | base64
    done
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}"
  exit 1
fi
