#!/usr/bin/env bash
# The UI toolkit, message box, start-up, launcher window and host UI tests under AddressSanitizer
# and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-asan-ui -DHALCYRA_SANITIZE="address,undefined" -DHALCYRA_TEST_DIRS="gui;ui;core;e2e" \
      -DHALCYRA_BUILD_PERF=OFF -DHALCYRA_WERROR=ON >/dev/null
cmake --build build-asan-ui -j4
suites='^(GuiTest|ConfirmWindow|UIStartWindowTest|UIPkgLoadHelperTest|MessageBox|GameStartTest|TranslationTableTest|CameraViewportAdapterTest|AudioMgrTest|OrderSettingTest|HostUiTest|HostStartTest)'
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --test-dir build-asan-ui -j4 --output-on-failure -R "$suites"
