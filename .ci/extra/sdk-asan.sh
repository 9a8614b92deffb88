#!/usr/bin/env bash
# The SDK bridge, the Java bridge stand-ins and the engine message tests under AddressSanitizer and
# UndefinedBehaviorSanitizer (the stand-ins use a UI thread of their own).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-asan-sdk -DHALCYRA_SANITIZE="address,undefined" -DHALCYRA_TEST_DIRS="sdk;android;platform" \
      -DHALCYRA_BUILD_PERF=OFF -DHALCYRA_WERROR=ON >/dev/null
cmake --build build-asan-sdk -j4
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --test-dir build-asan-sdk -j4 --output-on-failure
