#!/usr/bin/env bash
# The whole tree built with the second compiler (clang 14, warnings are errors) and every test run, in a
# build of its own: clang reports other faults than gcc and evaluates arguments in another order.
set -euo pipefail
cd "$(dirname "$0")/../.."
cxx=${CLANG_CXX:-clang++-14}
cc=${CLANG_CC:-clang-14}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-clang -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" -DHALCYRA_WERROR=ON -DHALCYRA_TEST_DIRS= \
  "${launcher[@]}" >/dev/null
cmake --build build-clang -j"$(nproc)"
ctest --test-dir build-clang -j"$(nproc)" --output-on-failure
