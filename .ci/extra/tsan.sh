#!/usr/bin/env bash
# Every test under ThreadSanitizer (the thread service, pool-thread task resumption, the Android UI
# thread stand-in ...), in a build of its own.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-tsan -DHALCYRA_WERROR=ON -DHALCYRA_SANITIZE=thread -DHALCYRA_TEST_DIRS= -DHALCYRA_BUILD_PERF=OFF >/dev/null
cmake --build build-tsan -j"$(nproc)"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --test-dir build-tsan -j"$(nproc)" --output-on-failure
