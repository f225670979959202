#!/usr/bin/env bash
# Cross-builds the decoder, winkvt-decode and the decoder's tests for other
# processors (default: aarch64, little-endian without SSE2, and s390x,
# big-endian) with Debian's cross compilers, statically linked, and runs the
# tests under qemu-user. Then decodes every golden fixture and sample under
# the six option sets with the native and each cross-built winkvt-decode and
# fails unless bitmaps, titles (stdout), messages (stderr) and exit codes are
# byte for byte the same. The native build/winkvt-decode is built if missing.
#
#   bash scripts/test_cross.sh [ARCH...]
#
# Each architecture builds in build-cross/ARCH/ (GoogleTest from
# /usr/src/googletest in build-cross/ARCH/googletest-install).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}
arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(aarch64 s390x)

bash scripts/setup.sh

if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j "$jobs" --target winkvt-decode >/dev/null

# Every fixture under every option set; one line per run that differs.
compare_with_native() {
  local arch=$1 cross=$2 scratch
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' RETURN
  local differ=0 runs=0 f opts side part prog
  for f in tests/golden/files/*.jpg samples/*.jpg; do
    for opts in "--full" "--half" "--auto" "--grey --full" "--grey --half" "--grey --auto"; do
      for side in native cross; do
        prog=build/winkvt-decode
        [ "$side" = cross ] && prog="/usr/bin/qemu-$arch-static $cross"
        rm -f "$scratch/$side.bmp"
        # shellcheck disable=SC2086  # the options and the emulator are words
        $prog $opts "$f" "$scratch/$side.bmp" >"$scratch/$side.out" 2>"$scratch/$side.err" &&
          echo 0 >"$scratch/$side.rc" || echo $? >"$scratch/$side.rc"
        [ -e "$scratch/$side.bmp" ] || echo "no bitmap" >"$scratch/$side.bmp"
      done
      runs=$((runs + 1))
      for part in bmp out err rc; do
        if ! cmp -s "$scratch/native.$part" "$scratch/cross.$part"; then
          echo "cross: $arch differs from native: $f $opts ($part)"
          differ=$((differ + 1))
        fi
      done
    done
  done
  echo "cross: $arch: $runs decodes compared with native, $differ differences"
  [ "$differ" -eq 0 ]
}

# Passes its input to the log file $2 and says at each quarter how far it
# is, from the "N/M" counts at the start of ninja's and ctest's lines: a
# build or a test run under qemu takes minutes.
report_quarters() {
  local what=$1 log=$2 line said=0 quarter
  while IFS= read -r line; do
    printf '%s\n' "$line"
    if [[ $line =~ ^\ *\[?([0-9]+)/([0-9]+)[]\ ] ]] && [ "${BASH_REMATCH[2]}" -gt 0 ]; then
      quarter=$((4 * BASH_REMATCH[1] / BASH_REMATCH[2]))
      if [ "$quarter" -gt "$said" ] && [ "$quarter" -lt 4 ]; then
        echo "$what: $((25 * quarter)) % (${BASH_REMATCH[1]} of ${BASH_REMATCH[2]})" >&3
        said=$quarter
      fi
    fi
  done 3>&1 >"$log"
}

failed=()
for arch in "${arches[@]}"; do
  toolchain=$root/cmake/toolchains/$arch-linux-gnu.cmake
  dir=build-cross/$arch
  gtest=$root/$dir/googletest-install
  if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
    echo "cross: $arch: GoogleTest"
    cmake -S /usr/src/googletest -B "$dir/googletest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest" >/dev/null
    cmake --build "$dir/googletest" -j "$jobs" >/dev/null
    cmake --install "$dir/googletest" >/dev/null
  fi
  echo "cross: $arch: build"
  # Optimised as the native build, without its debug information: a third
  # less build time on two cores.
  cmake -S . -B "$dir/winkvt" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DWINKVT_VIEWER=OFF -DWINKVT_WERROR=ON \
    -DGTest_DIR="$gtest/lib/cmake/GTest" >/dev/null
  # The logs are shown only on failure: every static test binary draws the
  # same linker notice about GoogleTest's (unused) result streaming.
  cmake --build "$dir/winkvt" -j "$jobs" 2>&1 | report_quarters "cross: $arch: build" "$dir/build.log" ||
    { cat "$dir/build.log"; exit 1; }
  echo "cross: $arch: tests under qemu"
  # Without SSE2 there are no vector forms, so the plain/ copies of the tests
  # would run the very same code a second time: left out (a third of the
  # time under qemu).
  if ctest --test-dir "$dir/winkvt" --output-on-failure -j "$jobs" -E '^plain/' 2>&1 |
    report_quarters "cross: $arch: tests" "$dir/ctest.log"; then
    echo "cross: $arch: $(grep -E '^[0-9]+% tests passed' "$dir/ctest.log")"
  else
    grep -v ' Passed ' "$dir/ctest.log"
    failed+=("$arch tests")
  fi
  echo "cross: $arch: every fixture and sample decoded here and natively"
  compare_with_native "$arch" "$dir/winkvt/winkvt-decode" || failed+=("$arch comparison")
done
echo "cross: done in ${SECONDS} s"
if [ ${#failed[@]} -gt 0 ]; then
  printf 'cross: FAILED: %s\n' "${failed[@]}"
  exit 1
fi
