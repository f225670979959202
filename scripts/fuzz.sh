#!/usr/bin/env bash
# Builds the fuzzers with clang (ASan + UBSan) in build-fuzz, replays every
# kept finding in fuzz/regressions/, then fuzzes the whole decoder for
# SECONDS seconds (default 60) from the seed corpus, and the inverse
# transforms and the output routines for a quarter of that each. Fails on
# any finding; a new one is left in build-fuzz/findings/ to be minimised and
# kept as a regression fixture in fuzz/regressions/decode/, idct/ or output/.
#
# Extra arguments go to libFuzzer, e.g. for a long run on several cores:
#   bash scripts/fuzz.sh 1200 -fork=8
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true

bash scripts/setup.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DWINKVT_FUZZ=ON -DWINKVT_VIEWER=OFF -DWINKVT_TESTS=OFF -DWINKVT_WERROR=ON >/dev/null
cmake --build build-fuzz -j "${JOBS:-$(nproc)}" --target winkvt-fuzz winkvt-idct-fuzz winkvt-output-fuzz

# The folders may be empty; the glob skips the dot file that says what
# belongs in each.
shopt -s nullglob
for target in decode idct output; do
  fuzzer=build-fuzz/winkvt-$target-fuzz
  [ "$target" = decode ] && fuzzer=build-fuzz/winkvt-fuzz
  regressions=(fuzz/regressions/"$target"/*)
  if [ ${#regressions[@]} -gt 0 ]; then
    echo "fuzz: replaying ${#regressions[@]} kept $target findings"
    "$fuzzer" -runs=0 "${regressions[@]}" 2>build-fuzz/regressions.log ||
      { tail -n 40 build-fuzz/regressions.log; exit 1; }
  else
    echo "fuzz: no kept $target findings"
  fi
done

mkdir -p build-fuzz/findings build-fuzz/corpus-idct build-fuzz/corpus-output fuzz/corpus-work
common=(-timeout=60 -rss_limit_mb=4096 -artifact_prefix=build-fuzz/findings/ -print_final_stats=1)

# New inputs go to the working corpus (not committed); the seeds stay as they are.
echo "fuzz: decoder, ${seconds} s from fuzz/corpus"
build-fuzz/winkvt-fuzz -max_total_time="$seconds" "${common[@]}" -entropic_scale_per_exec_time=1 \
  -dict=fuzz/jpeg.dict "$@" fuzz/corpus-work fuzz/corpus

# Inputs: two coefficient blocks; a routine choice and one MCU of samples.
quarter=$(((seconds + 3) / 4))
for target in idct:256 output:800; do
  name=${target%:*}
  echo "fuzz: $name, ${quarter} s"
  build-fuzz/winkvt-$name-fuzz -max_total_time="$quarter" "${common[@]}" -use_value_profile=1 \
    -max_len="${target#*:}" "$@" build-fuzz/corpus-$name
done
