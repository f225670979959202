#!/usr/bin/env bash
# Shows the viewer on a virtual X screen of 1280 x 1024: the screen must show
# the decoded colours pixel for pixel, the frame must land where it belongs,
# and the screenshots land in the folder given (default: a new one in /tmp,
# named at the end) for a person to look at. With a window manager named, it runs under that window
# manager, as a user's fresh login would start it; without, on bare X.
#
# Usage: tests/gui/xvfb_check.sh [OPTIONS] [BUILD_DIR] [SHOTS_DIR]
#   --manager NAME   run under this window manager (openbox, fluxbox, icewm,
#                    xfwm4, jwm, fvwm, twm, i3)
#   --checks FILTER  run only the checks this GoogleTest filter names
#   --dpi N          the desktop's Xft.dpi, so its scale is N / 96
#   --qt-scale F     the desktop asks Qt programs for the scale F
# Exits 77, which CTest counts as skipped, when the window manager asked for
# is not installed.
set -euo pipefail
cd "$(dirname "$0")/../.."
manager="" checks="" dpi="" qt_scale=""
while [ $# -gt 0 ]; do
  case $1 in
    --manager) manager=$2; shift 2 ;;
    --checks) checks=$2; shift 2 ;;
    --dpi) dpi=$2; shift 2 ;;
    --qt-scale) qt_scale=$2; shift 2 ;;
    *) break ;;
  esac
done
build=${1:-build}
shots=${2:-$(mktemp -d "${TMPDIR:-/tmp}/winkvt-shots-XXXXXX")}
if [ -n "$manager" ]; then
  if ! command -v "$manager" >/dev/null; then
    echo "$manager is not installed: skipped"
    exit 77
  fi
  if [ "$manager" = xfwm4 ] && ! command -v dbus-run-session >/dev/null; then
    echo "xfwm4 needs dbus-run-session, which is not installed: skipped"
    exit 77
  fi
fi
mkdir -p "$shots"
build=$(cd "$build" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config
# On the X server, whatever platform the caller chose (CTest runs with offscreen).
export QT_QPA_PLATFORM=xcb
export WINKVT_SHOTS=$shots WINKVT_WINDOW_MANAGER=$manager WINKVT_VIEWER=$build/winkvt
scale=1
if [ -n "$dpi" ]; then scale=$(awk "BEGIN { print $dpi / 96 }"); fi
if [ -n "$qt_scale" ]; then
  export QT_SCALE_FACTOR=$qt_scale
  scale=$(awk "BEGIN { print $scale * $qt_scale }")
fi
export WINKVT_EXPECTED_SCALE=$scale
arguments=()
[ -n "$checks" ] && arguments+=("--gtest_filter=$checks")
# Under the sanitizers: the X keyboard library calls strndup on names that end
# at the length given, not at a NUL, which is allowed; strict string checks
# would take that for an overflow.
if [ -n "${ASAN_OPTIONS:-}" ]; then export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"; fi
# -noreset: the desktop's resources (Xft.dpi) stay when the last client goes.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  bash tests/gui/under_window_manager.sh "$work" "$manager" "$dpi" \
    "$build/gui_screenshots" "${arguments[@]}"
echo "screenshots in $shots"
