#!/usr/bin/env bash
# Address-sanitizer run of the build-time tooling and benchmark/base-class tests.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-asan -DHALCYRA_WERROR=ON -DHALCYRA_SANITIZE=address "-DHALCYRA_TEST_DIRS=tools;bench" \
      -DHALCYRA_BUILD_PERF=OFF >/dev/null
cmake --build build-asan -j4
ctest --test-dir build-asan -j4 --output-on-failure
