#!/usr/bin/env bash
# Sets up, builds and runs every test, stage by stage: the build (warnings
# are errors), the CTest suite, static analysis, the Debian package and its
# check, the suite under the sanitizers and under ThreadSanitizer, the
# decoder cross-built for aarch64 and s390x and run under qemu, and a
# bounded fuzz run. JOBS=N limits the parallel jobs (default: every core).
#
# Each stage's whole output goes to build/logs/STAGE.log; the terminal gets a
# line when a stage starts, the stage's own short progress lines (and, after
# a minute without any, how far it has got), and a line when it ends with its
# counts and time. The last line is "N passed, N failed" over the stages.
#
# A failing stage shows the tail of its log. The stages after it still run,
# so that one run of forty minutes shows every failure, but a stage that
# needs what a failed one makes is not run: nothing without the packages, the
# suite, static analysis and the cross builds (which compare with the native
# winkvt-decode) not without the build, the package check not without the
# package. The exit status is 1 when any stage failed or was not run.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
export JOBS=$jobs
logs=build/logs
rm -rf "$logs"
mkdir -p "$logs"

stages=(setup build suite static-analysis package package-check sanitizers tsan cross fuzz)
declare -A title=([setup]="setup" [build]="build" [suite]="suite" [static-analysis]="static analysis"
  [package]="package" [package-check]="package check" [sanitizers]="sanitizers" [tsan]="TSan"
  [cross]="cross builds" [fuzz]="fuzz")
declare -A needs=([build]=setup [suite]=build [static-analysis]=build [package]=setup [package-check]=package
  [sanitizers]=setup [tsan]=setup [cross]=build [fuzz]=setup)
declare -A failed_stage=()
passed=0 failed=0 not_run=0 number=0

duration() {
  local s=$1
  if [ "$s" -ge 60 ]; then printf '%d min %02d s' $((s / 60)) $((s % 60)); else printf '%d s' "$s"; fi
}

# A line of a log as the terminal gets it: runs of dots and blanks (ctest
# pads test names to the longest) squeezed, no blank in front, and cut to
# 150 characters.
shorten() { sed -E 's/ ?\.{3,} ?/ ... /g; s/  +/ /g; s/^ //; s/^(.{147}).+/\1.../'; }

# While a stage runs: the scripts' own progress lines (those that start with
# their name), and after a minute without any output here, the last line of
# the log.
progress() {
  local log=$1 shown=0 quiet=0 start=$SECONDS
  show_new() {
    local lines
    lines=$(wc -l <"$log" 2>/dev/null || echo 0)
    if [ "$lines" -gt "$shown" ]; then
      if sed -n "$((shown + 1)),${lines}p" "$log" | grep -E '^(setup|static analysis|package|check|cross|fuzz): ' | shorten | sed 's/^/      /' | grep .; then
        quiet=0
      fi
      shown=$lines
    fi
  }
  local stop=
  # The last lines are shown by the loop, not in the trap. (No EXIT trap in
  # this script: bash 5.2 runs it in a subshell killed before its first
  # command, which then prints "wait_for: No record of process".)
  trap 'stop=1' TERM
  while :; do
    sleep 1 &
    wait $!
    show_new
    # Stopped at the stage's end, or left behind by an interrupted run.
    if [ -n "$stop" ] || ! kill -0 $$ 2>/dev/null; then exit 0; fi
    quiet=$((quiet + 1))
    if [ "$quiet" -ge 60 ]; then
      echo "      ... $(duration $((SECONDS - start))): $(tail -n 1 "$log" | shorten)"
      quiet=0
    fi
  done
}

# The counts a stage's log gives, for its last line.
ctest_counts() {
  grep -oE '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" |
    awk '{ failed += $4; total += $NF } END { if (total) printf "%d tests passed, %d failed", total - failed, failed }'
}
counts() {
  local stage=$1 log=$2
  case $stage in
    setup) grep -q '^setup: installing' "$log" && sed -n 's/^setup: installing //p' "$log" | wc -w |
      sed 's/$/ packages installed/' || echo "every package there" ;;
    build) grep -oE '^\[[0-9]+/[0-9]+\]' "$log" | tail -n 1 | sed -E 's|\[[0-9]+/([0-9]+)\]|\1 build steps|' ;;
    suite | sanitizers | tsan) ctest_counts "$log" ;;
    static-analysis)
      local n
      n=$(grep -cE ': (warning|error): ' "$log")
      sed -n 's/^static analysis: clang-tidy, \([0-9]*\) files$/\1 files, /p' "$log" | tr -d '\n'
      if [ "$n" -gt 0 ]; then echo "$n findings"; else echo "no findings"; fi ;;
    package) echo "lintian: $(grep -cE '^[EWINPXO]: ' "$log") tags" ;;
    package-check) echo "$(grep -c '^/' "$log") paths in the package" ;;
    cross)
      local c
      c=$(ctest_counts "$log")
      sed -n 's/^cross: .*: \([0-9]*\) decodes compared with native, \([0-9]*\) differences$/\1 \2/p' "$log" |
        awk -v c="$c" '{ d += $1; x += $2 } END { printf "%s%s%d decodes compared, %d differences", c, c ? "; " : "", d, x }' ;;
    fuzz)
      local kept runs
      kept=$(sed -n 's/^fuzz: replaying \([0-9]*\) kept.*/\1/p' "$log" | awk '{ s += $1 } END { print s + 0 }')
      runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | awk '{ s += $1 } END { print s + 0 }')
      echo "$kept kept findings replayed, $runs inputs run" ;;
  esac
}

# run_stage STAGE COMMAND...
run_stage() {
  local stage=$1 log=$logs/$1.log
  shift
  number=$((number + 1))
  local head="[$number/${#stages[@]}] ${title[$stage]}"
  local need=${needs[$stage]:-}
  if [ -n "$need" ] && [ -n "${failed_stage[$need]:-}" ]; then
    echo "$head: not run, as ${title[$need]} did not pass"
    failed_stage[$stage]=1
    not_run=$((not_run + 1))
    return
  fi
  echo "$head (log $log)"
  local start=$SECONDS status
  : >"$log"
  progress "$log" &
  local ticker=$!
  if "$@" >"$log" 2>&1 </dev/null; then status=0; else status=$?; fi
  kill "$ticker" 2>/dev/null
  wait "$ticker" 2>/dev/null
  local summary time
  summary=$(counts "$stage" "$log")
  time=$(duration $((SECONDS - start)))
  if [ "$status" -eq 0 ]; then
    echo "      ${title[$stage]}: passed, ${summary:+$summary, }$time"
    passed=$((passed + 1))
  else
    echo "      ${title[$stage]}: FAILED (exit status $status), ${summary:+$summary, }$time; the end of its log:"
    tail -n 25 "$log" | shorten | sed 's/^/      | /'
    echo "      the whole output: $log"
    failed_stage[$stage]=1
    failed=$((failed + 1))
  fi
}

build_native() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWINKVT_WERROR=ON \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON && cmake --build build -j "$jobs"
}
check_package() {
  if [ "${CI:-}" = true ]; then bash scripts/check_package.sh --install; else bash scripts/check_package.sh; fi
}

echo "test: ${#stages[@]} stages on $jobs jobs; each stage's whole output is in $logs/"
run_stage setup bash scripts/setup.sh
export WINKVT_SETUP_CHECKED=1  # the scripts below need not check again
run_stage build build_native
run_stage suite env QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j "$jobs"
run_stage static-analysis bash scripts/static_analysis.sh build
run_stage package bash scripts/package.sh
run_stage package-check check_package
run_stage sanitizers bash scripts/test_sanitize.sh
run_stage tsan bash scripts/test_tsan.sh
run_stage cross bash scripts/test_cross.sh
run_stage fuzz bash scripts/fuzz.sh 60

failures=()
for stage in "${stages[@]}"; do
  if [ -n "${failed_stage[$stage]:-}" ]; then failures+=("${title[$stage]} ($logs/$stage.log)"); fi
done
echo "test: all stages done in $(duration "$SECONDS")"
if [ ${#failures[@]} -gt 0 ]; then
  printf 'test: did not pass: %s\n' "$(IFS=';'; echo "${failures[*]}" | sed 's/;/, /g')"
fi
summary="$passed passed, $failed failed"
if [ "$not_run" -gt 0 ]; then summary+=", $not_run not run"; fi
echo "$summary"
[ "$failed" -eq 0 ] && [ "$not_run" -eq 0 ]
