#!/usr/bin/env bash
# Sets up, builds and opens the viewer on a sample picture (or on the files
# given). Without a display it runs the viewer on a virtual one and saves a
# screenshot to build/winkvt-screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target winkvt winkvt-decode
if [ $# -eq 0 ]; then set -- samples/colour-411.jpg; fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/winkvt "$@"
fi
echo "run: no display; showing $* on a virtual screen"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  build/winkvt "$@" & pid=$!
  sleep 3
  import -window root build/winkvt-screenshot.png
  kill $pid' _ "$@"
echo "run: screenshot saved to build/winkvt-screenshot.png"
