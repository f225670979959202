#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j "$jobs"
bash scripts/package.sh
if [ "${CI:-}" = true ]; then bash scripts/check_package.sh --install; else bash scripts/check_package.sh; fi
bash scripts/test_sanitize.sh
bash scripts/fuzz.sh 60
