#!/usr/bin/env bash
# Thread-service tests under ThreadSanitizer, in a build of their own.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)
cmake -S . -B build-tsan -DHALCYRA_WERROR=ON -DHALCYRA_SANITIZE=thread -DHALCYRA_TEST_DIRS=core_threads \
      -DHALCYRA_BUILD_PERF=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target tests_core_threads
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --test-dir build-tsan -j"$jobs" --output-on-failure
