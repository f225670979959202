#!/usr/bin/env bash
# Builds the whole test suite with ThreadSanitizer in build-tsan and runs it,
# GUI tests included (offscreen, and on Xvfb). Any report fails the run. The
# on-screen check forks from a process with threads (Qt's own), which the
# sanitizer refuses by default: die_after_fork=0.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${JOBS:-$(nproc)}
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DWINKVT_TSAN=ON -DWINKVT_WERROR=ON >/dev/null
cmake --build build-tsan -j "$jobs"
export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$PWD/scripts/tsan.supp"
# A test that hangs fails after ten minutes: the corrupt-variant tests of
# the workers take some four minutes here on two processors, and went past
# five with fifteen jobs on a busy host (a load average of 30).
#
# The plain/ copies of the workers' tests are left out here: how the workers
# share a decode's work is the same whichever forms the routines take (a
# switch set before the workers start), and the plain forms themselves are
# run by the suite and under ASan. Two of those copies were the slowest tests
# here, 320 s together on two processors. Every other plain/ test still runs.
QT_QPA_PLATFORM=offscreen ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 600 \
  -E '^plain/ParallelDecoding[.]'
