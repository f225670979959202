#!/usr/bin/env bash
# Sets up, builds and runs every test: the CTest suite (warnings are
# errors), static analysis, the suite under the sanitizers, the decoder cross-built for
# aarch64 and s390x and run under qemu, and a bounded fuzz run.
# JOBS=N limits the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${JOBS:-$(nproc)}
export JOBS=$jobs
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWINKVT_WERROR=ON \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build build -j "$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j "$jobs"
bash scripts/static_analysis.sh build
bash scripts/package.sh
if [ "${CI:-}" = true ]; then bash scripts/check_package.sh --install; else bash scripts/check_package.sh; fi
bash scripts/test_sanitize.sh
bash scripts/test_tsan.sh
bash scripts/test_cross.sh
bash scripts/fuzz.sh 60
