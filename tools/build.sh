#!/usr/bin/env bash
# Configures and builds everything (host build, simulator, firmware) into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build/main -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/main -j"$(nproc)" "$@"
