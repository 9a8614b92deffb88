#!/usr/bin/env bash
# Installs what is missing, builds the launcher and runs it on the demo content.
# Arguments go to `launcher run` (see `build/bin/launcher --help`).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DHALCYRA_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)" --target launcher
exec build/bin/launcher run "$@"
