#!/usr/bin/env bash
# Builds everything and runs every test: the main build (host core, simulator, firmware),
# then the host build again with the collector forced to run at every allocation, then a
# sanitized host build that fails chosen allocations.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh
ctest --test-dir build/main --output-on-failure -j"$(nproc)"

cmake -S . -B build/stress -DCMAKE_BUILD_TYPE=Debug -DOXBEL_GC_STRESS=ON -DVERDIL_BUILD_FIRMWARE=OFF >/dev/null
cmake --build build/stress -j"$(nproc)" --target unit_tests verdil-host
ctest --test-dir build/stress --output-on-failure -j"$(nproc)" -E '^sim\.|^board_|_py$|python_on_board'

cmake -S . -B build/relia -DCMAKE_BUILD_TYPE=Debug -DOXBEL_ALLOC_FAIL=ON -DVERDIL_SANITIZE=ON -DVERDIL_BUILD_FIRMWARE=OFF >/dev/null
cmake --build build/relia -j"$(nproc)" --target verdil-host
ctest --test-dir build/relia --output-on-failure -R '^alloc_fail'
