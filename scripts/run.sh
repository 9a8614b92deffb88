#!/usr/bin/env bash
# The launcher's main job on the demo content, unattended:
#   installs what is missing, builds the launcher, the dev server and the demo package (with the
#   encrypted demo game module), starts the dev server on 127.0.0.1:7888 (the gate and the package
#   folder the demo config points at), and runs the launcher from the start window through the gate
#   check, the resource update, the game scene and the loader into the demo module's entry.
#   It stops the server and exits 0 a moment after the entry has run; it exits non-zero with a clear
#   line when the port is taken or the entry is not reached within the time limit.
#
# Usage: ./scripts/run.sh [--timeout SECONDS] [--gate-config FILE] [launcher options...]
#   --timeout S         time limit for reaching the game module's entry (default 120)
#   --gate-config FILE  the dev server's config (default demo/devserver/gate.json; see
#                       apps/devserver/GateConfig.h and the README for the server-selection variant)
#   other arguments go to `launcher run` (for example --show-ui, --input FILE, --preset-account ID)
#
# The launcher's data folder is build/demo-data and persists between runs: the first run downloads
# the package, a second run finds its cache up to date. Remove the folder to start afresh.
set -euo pipefail
cd "$(dirname "$0")/.."

timeout=120
gate_config=demo/devserver/gate.json
launcher_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --timeout)
      [ $# -ge 2 ] || { echo "run.sh: --timeout needs a number of seconds" >&2; exit 2; }
      timeout="$2"; shift 2 ;;
    --gate-config)
      [ $# -ge 2 ] || { echo "run.sh: --gate-config needs a file" >&2; exit 2; }
      gate_config="$2"; shift 2 ;;
    *) launcher_args+=("$1"); shift ;;
  esac
done
case "$timeout" in
  ''|*[!0-9]*|0) echo "run.sh: --timeout takes a whole number of seconds above 0, not '$timeout'" >&2; exit 2 ;;
esac
[ -f "$gate_config" ] || { echo "run.sh: gate config $gate_config not found" >&2; exit 2; }

./scripts/install-deps.sh
cmake -S . -B build -DHALCYRA_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)" --target launcher devserver demo_packages

# The served folder: the package under the path the gate hands out ({0}/Android, area 1).
served=build/demo-served
rm -rf "$served"
mkdir -p "$served/1/Android"
cp -r build/demo-packages/Main "$served/1/Android/Main"

server_log=build/devserver.log
build/bin/devserver --config "$gate_config" --packages "$served" --port 7888 >"$server_log" 2>&1 &
server_pid=$!
stop_server() {
  if kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT

# Wait (at most 10 s) for the server's "listening" line; it exits at once when the port is taken.
for _ in $(seq 100); do
  if grep -q "devserver: listening on" "$server_log"; then break; fi
  if ! kill -0 "$server_pid" 2>/dev/null; then
    cat "$server_log" >&2
    echo "run.sh: the dev server did not start (is port 7888 taken by another program?)" >&2
    exit 1
  fi
  sleep 0.1
done
grep -q "devserver: listening on" "$server_log" || { echo "run.sh: the dev server did not start within 10 s" >&2; exit 1; }
echo "run.sh: dev server on http://127.0.0.1:7888/ (requests logged to $server_log)"

mkdir -p build/demo-data
set +e
build/bin/launcher run --data build/demo-data --exit-after-entry 60 --time-limit "$timeout" "${launcher_args[@]}"
status=$?
set -e
if [ "$status" -eq 0 ]; then
  echo "run.sh: the demo game module's entry ran; done"
else
  echo "run.sh: the launcher exited with status $status" >&2
fi
exit "$status"
