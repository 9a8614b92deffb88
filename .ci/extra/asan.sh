#!/usr/bin/env bash
# Every test under AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer, in a build of its own.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-asan -DHALCYRA_SANITIZE="address,undefined" -DHALCYRA_TEST_DIRS= -DHALCYRA_BUILD_PERF=OFF -DHALCYRA_WERROR=ON >/dev/null
cmake --build build-asan -j"$(nproc)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan -j"$(nproc)" --output-on-failure
