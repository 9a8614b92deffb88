#!/usr/bin/env bash
# The engine, task, JSON and core tests under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-asan-foundation -DHALCYRA_SANITIZE="address,undefined" -DHALCYRA_TEST_DIRS="platform;core" \
      -DHALCYRA_BUILD_PERF=OFF -DHALCYRA_WERROR=ON >/dev/null
cmake --build build-asan-foundation -j"$(nproc)"
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --test-dir build-asan-foundation -j"$(nproc)" --output-on-failure
