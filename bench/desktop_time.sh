#!/usr/bin/env bash
# Time to a drawn 12-megapixel picture, as a user sees it: from starting the
# viewer to the screen showing the picture, on a virtual 1280 x 1024 screen,
# bare and under each window manager installed (those that the on-screen
# tests use). The viewer shows it halved (its default, Auto) and at full
# size; feh and nsxiv, where installed, are timed the same way on bare X and
# under openbox, at 50 % and 100 %.
#
#   bash bench/desktop_time.sh                    7 runs of each
#   RUNS=11 MANAGERS="none openbox jwm" bash bench/desktop_time.sh
#   WINKVT=../old/build/winkvt bash bench/desktop_time.sh   another build
#
# The picture is a 4000 x 3000 plasma in reds with noise, quality 85, 4:2:0,
# made once in build-desktop-bench: red all over, so that one point of the
# screen tells when any viewer has drawn it (bench/first_paint.cpp). Each
# job runs once to warm the caches, then RUNS times; the table gives the
# median and the fastest run in milliseconds.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-7}
managers=${MANAGERS:-"none openbox fluxbox icewm xfwm4 jwm fvwm twm i3"}
convert=/usr/bin/convert   # /usr/local/bin/convert is not ImageMagick

bash scripts/setup.sh
out=build-desktop-bench
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWINKVT_TESTS=OFF >/dev/null
cmake --build "$out" -j "${JOBS:-$(nproc)}" --target winkvt first-paint >"$out/build.log" 2>&1 || { cat "$out/build.log"; exit 1; }
picture=$PWD/$out/red-4000x3000.jpg
if [ ! -f "$picture" ]; then
  echo "desktop_time: making the picture" >&2
  "$convert" -seed 7 -size 4000x3000 plasma:red-firebrick -seed 7 -attenuate 0.4 +noise Gaussian \
    -channel GB -evaluate multiply 0.45 +channel ppm:- | cjpeg -quality 85 -sample 2x2 > "$picture.part"
  mv "$picture.part" "$picture"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The viewer's options: the default profile halves the picture; this one not.
mkdir -p "$work/half/winkvt" "$work/full/winkvt"
printf '[Size]\nauto_half=0\nhalf=0\n' > "$work/full/winkvt/kvt.ini"

# The jobs of one desktop, each "NAME|COMMAND": a point that every one of
# them covers with the picture, well inside the window at (10, 10).
jobs_for() {
  local viewer=${WINKVT:-$PWD/$out/winkvt}
  echo "winkvt halved|env XDG_CONFIG_HOME=$work/half $viewer $picture"
  echo "winkvt full|env XDG_CONFIG_HOME=$work/full $viewer $picture"
  case $1 in none|openbox) ;; *) return ;; esac
  if command -v feh >/dev/null; then
    echo "feh 50 %|feh -g 1248x970+10+10 --zoom 50 $picture"
    echo "feh 100 %|feh -g 1248x970+10+10 $picture"
  fi
  if command -v nsxiv >/dev/null; then
    echo "nsxiv 50 %|nsxiv -g 1248x970+10+10 -z 50 $picture"
    echo "nsxiv 100 %|nsxiv -g 1248x970+10+10 -z 100 $picture"
  fi
}

# Runs inside the desktop: prints one line per job.
cat > "$work/time_jobs.sh" <<'INNER'
set -euo pipefail
timer=$1 runs=$2 jobs=$3
while IFS='|' read -r name command; do
  # shellcheck disable=SC2086
  "$timer" 300 300 $command >/dev/null || { echo "$name|failed"; continue; }
  times=()
  for _ in $(seq "$runs"); do
    # shellcheck disable=SC2086
    if time=$("$timer" 300 300 $command); then times+=("$time"); fi
    sleep 0.3
  done
  [ ${#times[@]} -gt 0 ] || { echo "$name|failed"; continue; }
  sorted=$(printf '%s\n' "${times[@]}" | sort -n)
  echo "$name|$(echo "$sorted" | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')|$(echo "$sorted" | head -1)"
done < "$jobs"
INNER

printf '%-9s %-14s %8s %8s\n' desktop job median fastest
for manager in $managers; do
  name=$manager
  [ "$manager" = none ] && manager=""
  if [ -n "$manager" ] && ! command -v "$manager" >/dev/null; then continue; fi
  jobs_for "$name" > "$work/jobs"
  xvfb-run -a -s "-screen 0 1280x1024x24 -br -noreset" \
    bash tests/gui/under_window_manager.sh "$work" "$manager" "" \
      bash "$work/time_jobs.sh" "$PWD/$out/first-paint" "$runs" "$work/jobs" 2>/dev/null |
    while IFS='|' read -r job median fastest; do
      printf '%-9s %-14s %8s %8s\n' "$name" "$job" "$median" "${fastest:-}"
    done
done
