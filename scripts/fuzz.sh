#!/usr/bin/env bash
# Builds the fuzzers with clang (ASan + UBSan) in build-fuzz, replays every
# kept finding in fuzz/regressions/, then fuzzes the whole decoder for
# SECONDS seconds (default 60) from the seed corpus, and the inverse
# transforms for a quarter of that. Fails on any finding; a new one is left
# in build-fuzz/findings/ to be minimised and kept as a regression fixture
# (fuzz/regressions/decode/ or fuzz/regressions/idct/).
#
# Extra arguments go to libFuzzer, e.g. for a long run on several cores:
#   bash scripts/fuzz.sh 1200 -fork=8
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true

bash scripts/setup.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DWINKVT_FUZZ=ON -DWINKVT_VIEWER=OFF -DWINKVT_TESTS=OFF >/dev/null
cmake --build build-fuzz --target winkvt-fuzz winkvt-idct-fuzz

shopt -s nullglob
for target in decode idct; do
  fuzzer=build-fuzz/winkvt-fuzz
  [ "$target" = idct ] && fuzzer=build-fuzz/winkvt-idct-fuzz
  regressions=(fuzz/regressions/"$target"/*)
  if [ ${#regressions[@]} -gt 0 ]; then
    echo "fuzz: replaying ${#regressions[@]} kept $target findings"
    "$fuzzer" -runs=0 "${regressions[@]}" 2>build-fuzz/regressions.log ||
      { tail -n 40 build-fuzz/regressions.log; exit 1; }
  fi
done

mkdir -p build-fuzz/findings build-fuzz/corpus-idct fuzz/corpus-work
common=(-timeout=60 -rss_limit_mb=4096 -artifact_prefix=build-fuzz/findings/ -print_final_stats=1)

# New inputs go to the working corpus (not committed); the seeds stay as they are.
echo "fuzz: decoder, ${seconds} s from fuzz/corpus"
build-fuzz/winkvt-fuzz -max_total_time="$seconds" "${common[@]}" -entropic_scale_per_exec_time=1 \
  -dict=fuzz/jpeg.dict "$@" fuzz/corpus-work fuzz/corpus

idct_seconds=$(((seconds + 3) / 4))
echo "fuzz: inverse transforms, ${idct_seconds} s"
build-fuzz/winkvt-idct-fuzz -max_total_time="$idct_seconds" "${common[@]}" -use_value_profile=1 -max_len=256 \
  "$@" build-fuzz/corpus-idct
