#!/usr/bin/env bash
# Static analysis over a build's compile_commands.json (default: build, as
# scripts/test.sh makes it): clang-tidy with the checks in .clang-tidy on the
# program's own sources (decoder, platform layer, viewer, winkvt-decode), and
# cppcheck on those and the tests. Any finding fails the run. README.md says
# which checks and why.
#
#   bash scripts/static_analysis.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=${JOBS:-$(nproc)}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "static analysis: no $build/compile_commands.json (configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)" >&2
  exit 1
fi

# The test sources are left to cppcheck: most of their text is GoogleTest's
# macros, which would take clang-tidy four times as long as the program.
mapfile -t sources < <(ls core/*.cpp decoder/*.cpp stream/*.cpp blocks/*.cpp output/*.cpp platform/*.cpp platform/qt/*.cpp \
  viewer/*.cpp viewer/resources/*.cpp tools/*.cpp)
echo "static analysis: clang-tidy, ${#sources[@]} files"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -n 4 clang-tidy -p "$build" --quiet >"$log" 2>&1; then
  grep -v 'warnings generated\|^Suppressed\|^Use -header-filter\|treated as error' "$log"
  exit 1
fi

# shiftTooManyBitsSigned: C++20 defines shifts of negative values, and the
# decoder's sign masks (x >> 31) rely on it.
echo "static analysis: cppcheck"
mkdir -p "$build/cppcheck"
cppcheck --project="$build/compile_commands.json" -i "$build" --std=c++20 \
  --enable=warning,performance,portability --library=qt --library=googletest \
  --suppress=shiftTooManyBitsSigned --inline-suppr --error-exitcode=1 --quiet \
  --cppcheck-build-dir="$build/cppcheck" -j "$jobs"
echo "static analysis: no findings"
