#!/usr/bin/env bash
# AddressSanitizer run of the hot-update loading tests and the platform layers they stand on
# (decrypting stream, AES, decimal arithmetic, streams and memory).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-asan -DHALCYRA_SANITIZE=address -DHALCYRA_TEST_DIRS="hotload;platform" \
      -DHALCYRA_BUILD_PERF=OFF -DHALCYRA_WERROR=ON
cmake --build build-asan -j4
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 ctest --test-dir build-asan -j4 --output-on-failure
