#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those that are missing); clang and its runtime
# libraries (libFuzzer, sanitizers) serve the second-compiler build and the fuzz harnesses.
set -euo pipefail
pkgs=(build-essential cmake pkg-config libsqlite3-dev libcurl4-openssl-dev libssl-dev nlohmann-json3-dev
      libpugixml-dev libzstd-dev libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
      libstb-dev libsndfile1-dev nginx curl clang-14 libclang-rt-14-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
