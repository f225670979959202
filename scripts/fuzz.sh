#!/usr/bin/env bash
# Builds the decoder fuzzer with clang (ASan + UBSan) in build-fuzz, replays
# every kept finding in fuzz/regressions/, then fuzzes for SECONDS seconds
# (default 60) from the seed corpus. Fails on any finding; a new one is left
# in build-fuzz/findings/ to be minimised and kept as a regression fixture.
#
# Extra arguments go to libFuzzer, e.g. for a long run on several cores:
#   bash scripts/fuzz.sh 1200 -jobs=8 -workers=8
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true

bash scripts/setup.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DWINKVT_FUZZ=ON -DWINKVT_VIEWER=OFF -DWINKVT_TESTS=OFF >/dev/null
cmake --build build-fuzz --target winkvt-fuzz

fuzzer=build-fuzz/winkvt-fuzz
shopt -s nullglob
regressions=(fuzz/regressions/*)
if [ ${#regressions[@]} -gt 0 ]; then
  echo "fuzz: replaying ${#regressions[@]} kept findings"
  "$fuzzer" -runs=0 "${regressions[@]}" 2>build-fuzz/regressions.log ||
    { tail -n 40 build-fuzz/regressions.log; exit 1; }
fi

# New inputs go to the working corpus (not committed); the seeds stay as they are.
mkdir -p fuzz/corpus-work build-fuzz/findings
echo "fuzz: ${seconds} s from fuzz/corpus"
"$fuzzer" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -entropic_scale_per_exec_time=1 \
  -dict=fuzz/jpeg.dict -artifact_prefix=build-fuzz/findings/ -print_final_stats=1 "$@" \
  fuzz/corpus-work fuzz/corpus
