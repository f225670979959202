#!/usr/bin/env bash
# The viewer on a real X server takes words that look like Qt's options
# (-platform NAME, -style NAME) as the file names they are: the first is
# shown, and the window title names it. Were Qt to take them, the viewer
# would look for a window system called "no-such-system" and stop at once.
# Usage: viewer_words_check.sh VIEWER SAMPLE.jpg
set -euo pipefail
viewer=$1
sample=$2
work=$(mktemp -d)
log=$(mktemp)
trap 'rm -rf "$work" "$log"' EXIT
cp "$sample" "$work/-platform"
cd "$work"
export XDG_CONFIG_HOME=$work QT_QPA_PLATFORM=xcb  # a real window, whatever the caller chose
# Under AddressSanitizer: libxkbcommon-x11 gives strndup a name that does not
# end in NUL, which strndup allows but strict string checks report.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0
# A server number of its own, away from the 99 that every other run tries
# first. On a machine that others share, the server can fail to come up (its
# number taken in the meantime): the viewer then cannot reach it, and the run
# is tried again on another number.
check() {
  xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1024x768x24" bash -c '
  "$1" -platform no-such-system -style & pid=$!
  for i in $(seq 100); do
    # The title once the decode is over, not a share done on the way there.
    title=$(xwininfo -root -tree | grep -o "\"WinKVT 1.2 <[^\"]*[^%]>\"" || true)
    if [ -n "$title" ] || ! kill -0 $pid 2>/dev/null; then break; fi
    sleep 0.2
  done
  kill $pid 2>/dev/null || { echo "the viewer stopped by itself"; exit 1; }
  wait $pid || true
  echo "title: $title"
  [ "$title" = "\"WinKVT 1.2 <-platfor 480x360 411>\"" ]' _ "$viewer"
}
for attempt in 1 2 3; do
  if check >"$log" 2>&1; then cat "$log"; exit 0; fi
  grep -q "could not connect to display" "$log" || break
done
cat "$log"
exit 1

