#!/usr/bin/env bash
# The decoding benchmark: winkvt-decode against Debian's djpeg on the same
# pictures in the same run, so that the ratios hold whatever the machine.
#
#   bash bench/run.sh              5 runs of every job
#   RUNS=9 SIZES="12 24" LAYOUTS="411" bash bench/run.sh
#   ONLY=extended bash bench/run.sh   only the extended mode's part
#   BEFORE=../old/build/winkvt-decode ONLY=before bash bench/run.sh
#
# The pictures are made here (plasma, shapes and noise, quality 85, in
# "411", "422", "444" and grey at about 0.3, 2, 12 and 24 megapixels) and
# kept in build-bench/pictures. Each job is run once to warm the caches and
# then RUNS times; the table gives the median wall time, megapixels of the
# picture per second, the peak resident memory (GNU time's %M, the largest of
# the runs) and how far that lies above the size of the bitmap written, and
# the ratio of each winkvt-decode time to each of the four djpeg jobs; a '*'
# marks the djpeg job that does the nearest work (for grey pictures at half
# size that is the dithered half-size job, the only half-size one of the
# four). Output files go to a
# folder in /dev/shm, so that the disk is not timed. Last come the targets
# (on the 12-megapixel "411" picture) and the time per megapixel of each
# size, as measured and less a whole run on an 8 x 8 picture; then the part
# on every core (PARALLEL=0 leaves it out), the extended mode's targets
# (EXTENDED=0 leaves them out) and, with BEFORE=PATH, an older winkvt-decode
# against this one in the same rounds. ONLY="extended", "before" or both runs
# just those parts. The jobs on one core run on processor ONE_CORE (0 unless
# given), the two-processor ones on TWO_CORES (0,1), so that a shared
# machine's free processors can be named.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-5}
extended=${EXTENDED:-1}
only=${ONLY:-}
one_core=${ONE_CORE:-0}
two_cores=${TWO_CORES:-0,1}
sizes=${SIZES:-"0.3 2 12 24"}
layouts=${LAYOUTS:-"411 422 444 grey"}
convert=/usr/bin/convert   # /usr/local/bin/convert is not ImageMagick
cjpeg=/usr/bin/cjpeg
djpeg=/usr/bin/djpeg
jpegtran=/usr/bin/jpegtran
gnu_time=/usr/bin/time

bash scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWINKVT_VIEWER=OFF -DWINKVT_TESTS=OFF >/dev/null
cmake --build build-bench --target winkvt-decode >build-bench/build.log 2>&1 || { cat build-bench/build.log; exit 1; }
# WINKVT_DECODE=path times another build of the decoder (an older one, say);
# BEFORE=path times one beside this build, alternated.
decoder=${WINKVT_DECODE:-build-bench/winkvt-decode}
before=${BEFORE:-}
if [ -n "$before" ] && [ ! -x "$before" ]; then echo "bench: BEFORE: no program $before" >&2; exit 2; fi

cache=build-bench/pictures
mkdir -p "$cache"
work=$(mktemp -d /dev/shm/winkvt-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

dimensions() {
  case $1 in
    0.3) echo 640x480 ;;
    2) echo 1728x1152 ;;
    12) echo 4000x3000 ;;
    24) echo 6000x4000 ;;
    48) echo 8000x6000 ;;
    100) echo 12000x8400 ;;
    *) echo "bench: no picture size for $1 megapixels" >&2; exit 2 ;;
  esac
}

# picture MEGAPIXELS LAYOUT [QUALITY [RESTART]]: the path of the JPEG file,
# made on first use; RESTART is cjpeg's -restart value (1: a marker after
# every MCU row).
picture() {
  local size=$1 layout=$2 quality=${3:-85} restart=${4:-}
  local dims
  dims=$(dimensions "$size")
  local w=${dims%x*} h=${dims#*x}
  local source="$cache/photo-$dims.ppm" jpeg="$cache/$layout-$dims.jpg"
  [ "$quality" != 85 ] && jpeg="$cache/$layout-$dims-q$quality.jpg"
  [ -n "$restart" ] && jpeg="${jpeg%.jpg}-r$restart.jpg"
  if [ ! -f "$source" ]; then
    echo "bench: making a $dims picture" >&2
    "$convert" -seed 5 -size "$dims" plasma:steelblue-orange \
      -fill '#c02030' -draw "circle $((w / 3)),$((h / 2)) $((w / 3)),$((h * 3 / 4))" \
      -fill '#20a040' -draw "rectangle $((w * 3 / 5)),$((h / 8)) $((w * 7 / 8)),$((h * 3 / 8))" \
      -seed 5 -attenuate 0.5 +noise Gaussian "ppm:$source.part"
    mv "$source.part" "$source"
  fi
  if [ ! -f "$jpeg" ]; then
    local options
    case $layout in
      411) options="-sample 2x2" ;;
      422) options="-sample 2x1" ;;
      444) options="-sample 1x1" ;;
      grey) options="-grayscale" ;;
    esac
    # shellcheck disable=SC2086
    [ -n "$restart" ] && options+=" -restart $restart"
    "$cjpeg" -quality "$quality" $options "$source" > "$jpeg.part"
    mv "$jpeg.part" "$jpeg"
  fi
  echo "$jpeg"
}

# The four djpeg jobs.
djpeg_names=(dither half grey plain)
declare -A djpeg_options=(
  [dither]="-colors 240 -dither ordered -bmp"
  [half]="-scale 1/2 -colors 240 -dither ordered -bmp"
  [grey]="-grayscale -bmp"
  [plain]="-bmp"
)

# A job is "djpeg NAME", "winkvt OPTIONS" or "before OPTIONS" (the older
# decoder of BEFORE); job_command sets `command` to its words for the picture
# in $jpeg.
job_command() {
  local tool=${1%% *} rest=${1#* }
  # shellcheck disable=SC2206
  if [ "$tool" = djpeg ]; then
    command=("$djpeg" ${djpeg_options[$rest]} -outfile "$work/out.bmp" "$jpeg")
  elif [ "$tool" = before ]; then
    command=("$before" $rest "$jpeg" "$work/out.bmp")
  else
    command=("$decoder" $rest "$jpeg" "$work/out.bmp")
  fi
}

# run_once JOB [warm-up]: one run of the job; unless it is the warm-up, its
# time joins times[JOB], its peak memory peak_kb[JOB] (the largest is kept)
# and its output size out_bytes[JOB].
run_once() {
  local start end kb
  job_command "$1"
  start=$EPOCHREALTIME
  if ! "${pin[@]}" "$gnu_time" -f %M -o "$work/memory" "${command[@]}" >/dev/null 2>"$work/stderr"; then
    echo "bench: failed: ${command[*]}" >&2
    cat "$work/stderr" >&2
    exit 1
  fi
  end=$EPOCHREALTIME
  [ $# -gt 1 ] && return
  times[$1]+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }') "
  kb=$(tail -n 1 "$work/memory")
  [ "$kb" -gt "${peak_kb[$1]:-0}" ] && peak_kb[$1]=$kb
  out_bytes[$1]=$(stat -c %s "$work/out.bmp")
}

pin=()  # a command in front of every run: taskset for the one-core jobs

median() {
  printf '%s\n' $1 | sort -n | awk '{ t[NR] = $1 } END { print (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}

# paired: runs the jobs in $jobs round by round on $jpeg, each once a round,
# in the opposite order from the round before, so that no job always follows
# the same one. A ratio is the median of the rounds' ratios, so that it holds
# while the machine's speed drifts from round to round.
paired() {
  declare -gA times=() peak_kb=() out_bytes=()
  local order=("${jobs[@]}") reversed=() i
  for job in "${jobs[@]}"; do run_once "$job" warm-up; done
  for ((r = 0; r < runs; r++)); do
    for job in "${order[@]}"; do run_once "$job"; done
    for ((i = ${#order[@]} - 1; i >= 0; i--)); do reversed+=("${order[i]}"); done
    order=("${reversed[@]}")
    reversed=()
  done
}
t_of() { median "${times[$1]}"; }
ratio_of() {
  median "$(paste <(printf '%s\n' ${times[$1]}) <(printf '%s\n' ${times[$2]}) | awk '{ print $1 / $2 }')"
}

# The extended mode's targets (winkvt-decode --extended), on the 12-megapixel
# "411" picture made progressive by cjpeg and arithmetic-coded by jpegtran:
# --full against djpeg -bmp of the same file, on one core and on every core,
# and the peak memory, which holds the coefficient store (128 bytes a block)
# beside the bitmap. The rounds alternate as in paired; at least 11 of them.
extended_mode_targets() {
  local progressive="$cache/411-4000x3000-progressive.jpg" arithmetic="$cache/411-4000x3000-arithmetic.jpg"
  local baseline asked_runs=$runs
  baseline=$(picture 12 411)
  if [ ! -f "$progressive" ]; then
    "$cjpeg" -quality 85 -sample 2x2 -progressive "$cache/photo-4000x3000.ppm" > "$progressive.part"
    mv "$progressive.part" "$progressive"
  fi
  if [ ! -f "$arithmetic" ]; then
    "$jpegtran" -arithmetic "$baseline" > "$arithmetic.part"
    mv "$arithmetic.part" "$arithmetic"
  fi
  # The store of a 4000 x 3000 4:2:0 frame: 250 x 188 MCUs of six blocks.
  local store_mb
  store_mb=$(awk 'BEGIN { print 250 * 188 * 6 * 128 / 1048576 }')
  check() {  # check LABEL VALUE LIMIT
    awk -v l="$1" -v v="$2" -v m="$3" 'BEGIN { printf "  %-62s %6.2f  (at most %s) %s\n", l, v, m, v <= m ? "met" : "NOT MET" }'
  }
  # over_store JOB: its peak memory less the bitmap and the store, in MB.
  over_store() {
    awk -v kb="${peak_kb[$1]}" -v b="${out_bytes[$1]}" -v s="$store_mb" 'BEGIN { print kb / 1024 - b / 1048576 - s }'
  }
  runs=$((runs > 11 ? runs : 11))
  echo
  echo "Extended mode, 12 MP 411 (store $(printf %.1f "$store_mb") MB; one core: taskset -c $one_core on both sides;" \
    "every core: $(nproc) processors usable here):"
  local one="winkvt --extended --full --threads 1" every="winkvt --extended --full"
  jpeg=$progressive
  jobs=("djpeg plain" "$one")
  pin=(taskset -c "$one_core")
  paired
  pin=()
  check "progressive, one core: --full / djpeg -bmp" "$(ratio_of "$one" "djpeg plain")" 1.0
  local one_over
  one_over=$(over_store "$one")
  jobs=("djpeg plain" "$every")
  paired
  check "progressive, every core: --full / djpeg -bmp" "$(ratio_of "$every" "djpeg plain")" 0.5
  local every_over
  every_over=$(over_store "$every")
  jpeg=$arithmetic
  jobs=("djpeg plain" "$one")
  pin=(taskset -c "$one_core")
  paired
  pin=()
  check "arithmetic, one core: --full / djpeg -bmp" "$(ratio_of "$one" "djpeg plain")" 1.0
  check "progressive, one core: peak memory over bitmap and store, MB" "$one_over" 8
  check "progressive, every core: peak memory over bitmap and store, MB" "$every_over" 8
  check "arithmetic, one core: peak memory over bitmap and store, MB" "$(over_store "$one")" 8
  runs=$asked_runs
}

# The older decoder of BEFORE against this one on the 12-megapixel pictures
# of $layouts: --full, --half and (colour) --grey --full, on one core
# (taskset -c $one_core, --threads 1) and on every core, each pair in the same
# rounds; a ratio above 1 is this build slower. At least 11 rounds.
before_and_after() {
  local asked_runs=$runs layout options ratio
  runs=$((runs > 11 ? runs : 11))
  echo
  echo "This build against $before, 12 MP (ratios of the rounds' times, this build / the older one):"
  for layout in $layouts; do
    jpeg=$(picture 12 "$layout")
    local kinds=(--full --half "--grey --full")
    [ "$layout" = grey ] && kinds=(--full --half)
    for threads in 1 all; do
      jobs=()
      for options in "${kinds[@]}"; do
        [ "$threads" = 1 ] && options+=" --threads 1"
        jobs+=("before $options" "winkvt $options")
      done
      pin=()
      [ "$threads" = 1 ] && pin=(taskset -c "$one_core")
      paired
      pin=()
      local line="  $layout, $([ "$threads" = 1 ] && echo "one core" || echo "every core"):"
      for options in "${kinds[@]}"; do
        [ "$threads" = 1 ] && options+=" --threads 1"
        ratio=$(ratio_of "winkvt $options" "before $options")
        line+=$(printf "  %s %.3f" "${options% --threads 1}" "$ratio")
      done
      echo "$line"
    done
  done
  runs=$asked_runs
}

if [ -n "$only" ]; then
  if [[ " $only " == *" extended "* ]]; then extended_mode_targets; fi
  if [[ " $only " == *" before "* ]]; then
    [ -n "$before" ] || { echo "bench: ONLY=before wants BEFORE=path" >&2; exit 2; }
    before_and_after
  fi
  exit 0
fi

row_format="%-5s %6s  %-46s %8s %7s %8s %8s"
printf "$row_format  %s\n" layout MP job "median s" "MP/s" "peak MB" "over bmp" \
  "ratio to djpeg:  dither   half   grey  plain"

# Figures for the summary, keyed by "layout size job".
declare -A seconds over_mb

for size in $sizes; do
  for layout in $layouts; do
    jpeg=$(picture "$size" "$layout")
    dims=$(dimensions "$size")
    w=${dims%x*} h=${dims#*x}
    mp=$(awk -v w="$w" -v h="$h" 'BEGIN { printf "%.2f", w * h / 1e6 }')
    full_nearest=dither
    [ "$layout" = grey ] && full_nearest=grey
    auto_nearest=$full_nearest
    if [ "$w" -gt 1100 ] || [ "$h" -gt 900 ]; then auto_nearest=half; fi
    # winkvt-decode options and the djpeg job nearest to each.
    declare -A nearest=([--full]=$full_nearest [--half]=half [--auto]=$auto_nearest)
    [ "$layout" != grey ] && nearest[--grey --full]=grey

    jobs=()
    for name in "${djpeg_names[@]}"; do jobs+=("djpeg $name"); done
    for options in --full --half --auto "--grey --full"; do
      [ -n "${nearest[$options]:-}" ] && jobs+=("winkvt $options")
    done
    # Round by round through all jobs, so that a change in the machine's
    # load falls on every job alike.
    declare -A times=() peak_kb=() out_bytes=()
    for job in "${jobs[@]}"; do run_once "$job" warm-up; done
    for ((r = 0; r < runs; r++)); do
      for job in "${jobs[@]}"; do run_once "$job"; done
    done

    for job in "${jobs[@]}"; do
      t=$(median "${times[$job]}")
      kb=${peak_kb[$job]} bytes=${out_bytes[$job]}
      over=$(awk -v kb="$kb" -v b="$bytes" 'BEGIN { printf "%.1f", kb / 1024 - b / 1048576 }')
      seconds["$layout $size $job"]=$t
      over_mb["$layout $size $job"]=$over
      ratios="" label="djpeg ${djpeg_options[${job#djpeg }]:-}"
      if [[ $job == winkvt* ]]; then
        options=${job#winkvt } label="winkvt-decode $options"
        for name in "${djpeg_names[@]}"; do
          mark=" "
          [ "$name" = "${nearest[$options]}" ] && mark="*"
          ratios+=$(awk -v a="$t" -v b="$(median "${times[djpeg $name]}")" -v m="$mark" \
            'BEGIN { printf " %6.2f%s", a / b, m }')
        done
      fi
      printf "$row_format %s\n" "$layout" "$mp" "$label" \
        "$(awk -v t="$t" 'BEGIN { printf "%.3f", t }')" \
        "$(awk -v t="$t" -v w="$w" -v h="$h" 'BEGIN { printf "%.0f", w * h / 1e6 / t }')" \
        "$(awk -v kb="$kb" 'BEGIN { printf "%.1f", kb / 1024 }')" "$over" "$ratios"
    done
    unset nearest
    echo
  done
done

# The targets, on the 12-megapixel "411" picture when it was measured.
if [[ " $sizes " == *" 12 "* && " $layouts " == *" 411 "* ]]; then
  check() {  # check LABEL VALUE LIMIT
    awk -v l="$1" -v v="$2" -v m="$3" 'BEGIN { printf "  %-52s %6.2f  (at most %s) %s\n", l, v, m, v <= m ? "met" : "NOT MET" }'
  }
  ratio() { awk -v a="${seconds[$1]}" -v b="${seconds[$2]}" 'BEGIN { print a / b }'; }
  echo "Targets, 12-megapixel 411 picture:"
  check "--full / djpeg -colors 240 -dither ordered" "$(ratio "411 12 winkvt --full" "411 12 djpeg dither")" 0.5
  check "--half / djpeg -scale 1/2 -colors 240 -dither ordered" "$(ratio "411 12 winkvt --half" "411 12 djpeg half")" 0.5
  check "--grey --full / djpeg -grayscale" "$(ratio "411 12 winkvt --grey --full" "411 12 djpeg grey")" 1.0
  check "--full / djpeg -bmp (far goal)" "$(ratio "411 12 winkvt --full" "411 12 djpeg plain")" 1.0
  # Peak memory: the decoder on one thread within 2 MB of the bitmap, on
  # the workers (batches of the file, their marks, each thread's state)
  # within 8 MB.
  jpeg=$(picture 12 411)
  declare -A times=() peak_kb=() out_bytes=()
  run_once "winkvt --full --threads 1"
  one_over=$(awk -v kb="${peak_kb[winkvt --full --threads 1]}" -v b="${out_bytes[winkvt --full --threads 1]}" \
    'BEGIN { print kb / 1024 - b / 1048576 }')
  check "--full --threads 1 peak memory over the bitmap, MB" "$one_over" 2
  check "--full (every processor) peak memory over the bitmap, MB" "${over_mb["411 12 winkvt --full"]}" 8
  # What the process holds before it decodes anything (libraries, stack):
  # the same decoder on an 8 x 8 picture.
  jpeg="$cache/grey-8x8.jpg"
  [ -f "$jpeg" ] || "$convert" -size 8x8 gradient: pgm:- | "$cjpeg" -grayscale > "$jpeg"
  declare -A times=() peak_kb=() out_bytes=()
  run_once "winkvt --full"
  check "the one-thread figure, less the process's size on an 8 x 8 picture" \
    "$(awk -v o="$one_over" -v kb="${peak_kb[winkvt --full]}" 'BEGIN { print o - kb / 1024 }')" 2
fi

# Time per megapixel across the sizes measured, for full-size colour; then
# the same less the time of a whole run on an 8 x 8 picture (starting the
# process, loading it, writing a file), which is the same for any size.
jpeg="$cache/grey-8x8.jpg"
[ -f "$jpeg" ] || "$convert" -size 8x8 gradient: pgm:- | "$cjpeg" -grayscale > "$jpeg"
declare -A times=() peak_kb=() out_bytes=()
run_once "winkvt --full" warm-up
for ((r = 0; r < runs; r++)); do run_once "winkvt --full"; done
start_up=$(median "${times[winkvt --full]}")
for net in 0 1; do
  for layout in $layouts; do
    line=""
    for size in $sizes; do
      dims=$(dimensions "$size")
      line+=$(awk -v t="${seconds["$layout $size winkvt --full"]}" -v d="$dims" -v s="$size" -v z="$start_up" -v n="$net" \
        'BEGIN { split(d, a, "x"); printf "  %s MP: %.1f ms/MP", s, (t - n * z) * 1e9 / (a[1] * a[2]) }')
    done
    if [ "$net" = 0 ]; then echo "--full, $layout:$line"; else echo "--full, $layout, less the 8 x 8 run:$line"; fi
  done
done

# Decoding on every core. The workers decode restart intervals in parallel,
# and scans without markers in chunks that they join, so the 12-megapixel
# "411" picture comes twice: as cjpeg makes it (no restart markers) and with
# a marker after every MCU row. Rounds alternate
# the jobs as above; the machine may be shared, so read the ratios, taken in
# the same rounds, rather than the times. PARALLEL=0 leaves this part out;
# BIG=1 adds 48 and 100 megapixels to the time per megapixel.
if [ "${PARALLEL:-1}" != 0 ]; then
  cores=$(nproc)
  check() {  # check LABEL VALUE LIMIT
    awk -v l="$1" -v v="$2" -v m="$3" 'BEGIN { printf "  %-62s %6.2f  (at most %s) %s\n", l, v, m, v <= m ? "met" : "NOT MET" }'
  }
  echo
  echo "Decoding on every core ($cores processors usable here):"
  jobs=("djpeg plain" "djpeg grey" "winkvt --full" "winkvt --grey --full")
  over_bitmap() {
    printf "  peak memory of --full over the bitmap: %.1f MB\n" \
      "$(awk -v kb="${peak_kb[winkvt --full]}" -v b="${out_bytes[winkvt --full]}" 'BEGIN { print kb / 1024 - b / 1048576 }')"
  }
  jpeg=$(picture 12 411)
  paired
  check "12 MP 411, no restart markers: --full / djpeg -bmp" "$(ratio_of "winkvt --full" "djpeg plain")" 0.25
  check "12 MP 411, no restart markers: --grey --full / djpeg -grayscale" \
    "$(ratio_of "winkvt --grey --full" "djpeg grey")" 0.35
  over_bitmap
  jpeg=$(picture 12 411 85 1)
  paired
  check "12 MP 411, a marker every MCU row: --full / djpeg -bmp" "$(ratio_of "winkvt --full" "djpeg plain")" 0.2
  check "12 MP 411, a marker every MCU row: --grey --full / djpeg -grayscale" \
    "$(ratio_of "winkvt --grey --full" "djpeg grey")" 0.35
  over_bitmap

  # Two processors: the workers must not make anything slower than the
  # decoder on one thread. The jobs are short, so they take at least 21
  # rounds: without markers the check can only see the machine's noise,
  # which more rounds narrow.
  echo "Two processors (taskset -c $two_cores), all threads against one:"
  pin=(taskset -c "$two_cores")
  asked_runs=$runs
  runs=$((runs > 21 ? runs : 21))
  for restart in "" 1; do
    jpeg=$(picture 12 411 85 $restart)
    jobs=("winkvt --full" "winkvt --full --threads 1" "winkvt --grey --full" "winkvt --grey --full --threads 1")
    paired
    label="12 MP 411, no restart markers"
    [ -n "$restart" ] && label="12 MP 411, a marker every MCU row"
    # Without markers both are the sequential decoder there: the ratio is
    # the machine's noise, hence the 5 %.
    limit=1.0
    [ -z "$restart" ] && limit=1.05
    check "$label: --full" "$(ratio_of "winkvt --full" "winkvt --full --threads 1")" $limit
    check "$label: --grey --full" "$(ratio_of "winkvt --grey --full" "winkvt --grey --full --threads 1")" $limit
  done
  pin=()
  runs=$asked_runs

  echo "One core (taskset -c $one_core on both sides), 24 MP 444 at quality 95:"
  jobs=("djpeg plain" "djpeg grey" "winkvt --full" "winkvt --grey --full")
  jpeg=$(picture 24 444 95)
  pin=(taskset -c "$one_core")
  paired
  pin=()
  check "--full / djpeg -bmp" "$(ratio_of "winkvt --full" "djpeg plain")" 0.6
  check "--grey --full / djpeg -grayscale" "$(ratio_of "winkvt --grey --full" "djpeg grey")" 0.8

  for restart in "" 1; do
    kind=${restart:+a marker every MCU row}
    kind=${kind:-no restart markers}
    echo "Time against threads, 12 MP 411, $kind, --full (median s, peak MB):"
    jpeg=$(picture 12 411 85 $restart)
    jobs=()
    for n in 1 2 4 8 "$cores"; do
      [ "$n" -le "$cores" ] && [[ " ${jobs[*]} " != *" --threads $n "* ]] && jobs+=("winkvt --full --threads $n")
    done
    paired
    for job in "${jobs[@]}"; do
      printf "  %-34s %7.3f s  %6.1f MB  %5.2f x one thread\n" "${job#winkvt }" "$(t_of "$job")" \
        "$(awk -v kb="${peak_kb[$job]}" 'BEGIN { print kb / 1024 }')" \
        "$(ratio_of "winkvt --full --threads 1" "$job")"
    done
  done

  for restart in "" 1; do
    kind=${restart:+a marker every MCU row}
    kind=${kind:-no restart markers}
    echo "Time per megapixel, --full, 411, $kind (all threads, and one):"
    mp_sizes="2 12 24"
    [ "${BIG:-0}" = 1 ] && mp_sizes+=" 48 100"
    jobs=("winkvt --full" "winkvt --full --threads 1")
    for size in $mp_sizes; do
      jpeg=$(picture "$size" 411 85 $restart)
      dims=$(dimensions "$size")
      paired
      awk -v a="$(t_of "winkvt --full")" -v b="$(t_of "winkvt --full --threads 1")" -v d="$dims" -v s="$size" \
        -v kb="${peak_kb[winkvt --full]}" -v o="${out_bytes[winkvt --full]}" \
        'BEGIN { split(d, x, "x"); p = x[1] * x[2] / 1e6;
                 printf "  %4s MP: %6.2f ms/MP, one thread %6.2f ms/MP, peak %.1f MB over the bitmap\n",
                        s, a * 1e3 / p, b * 1e3 / p, kb / 1024 - o / 1048576 }'
    done
  done
fi

if [ "$extended" != 0 ]; then extended_mode_targets; fi
if [ -n "$before" ]; then before_and_after; fi
