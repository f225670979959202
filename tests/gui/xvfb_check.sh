#!/usr/bin/env bash
# Shows the viewer on a virtual X screen: the screen must show the decoded
# colours pixel for pixel, and the screenshots land in the folder given
# (default: a new one in /tmp, named at the end) for a person to look at.
# With a window manager named (openbox, fluxbox), it runs under that window
# manager; without, bare.
# Usage: tests/gui/xvfb_check.sh [BUILD_DIR] [SHOTS_DIR] [WINDOW_MANAGER]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
shots=${2:-$(mktemp -d "${TMPDIR:-/tmp}/winkvt-shots-XXXXXX")}
manager=${3:-}
mkdir -p "$shots"
XDG_CONFIG_HOME=$(mktemp -d)
export XDG_CONFIG_HOME
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT
# On the X server, whatever platform the caller chose (CTest runs with offscreen).
export QT_QPA_PLATFORM=xcb
# Under the sanitizers: the X keyboard library calls strndup on names that end
# at the length given, not at a NUL, which is allowed; strict string checks
# would take that for an overflow.
if [ -n "${ASAN_OPTIONS:-}" ]; then export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"; fi
if [ -z "$manager" ]; then
  WINKVT_SHOTS=$shots xvfb-run -a -s "-screen 0 1280x1024x24" "$build/gui_screenshots"
else
  WINKVT_SHOTS=$shots xvfb-run -a -s "-screen 0 1280x1024x24" \
    bash tests/gui/under_window_manager.sh "$manager" "$build/gui_screenshots"
fi
echo "screenshots in $shots"
