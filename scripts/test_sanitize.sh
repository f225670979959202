#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer, LeakSanitizer and UBSan
# in build-asan and runs it, GUI tests included (offscreen). Any report fails
# the run: UBSan stops at the first finding, ASan and LSan always do.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${JOBS:-$(nproc)}
# -O1 with line tables only: half the compile time of -O2 -g under the
# sanitizers, and still a file and line in every report. Asserts stay on.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DWINKVT_SANITIZE=ON -DWINKVT_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# A test that hangs under the sanitizers fails after five minutes instead of
# holding up the run.
QT_QPA_PLATFORM=offscreen ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 300
