#!/usr/bin/env bash
# Shows the viewer on a virtual X screen: the screen must show the decoded
# colours pixel for pixel, and the screenshots land in the folder given
# (default /tmp/winkvt-shots) for a person to look at.
# Usage: tests/gui/xvfb_check.sh [BUILD_DIR] [SHOTS_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
shots=${2:-/tmp/winkvt-shots}
mkdir -p "$shots"
export XDG_CONFIG_HOME=$(mktemp -d)
WINKVT_SHOTS=$shots xvfb-run -a -s "-screen 0 1280x1024x24" "$build/gui_screenshots"
echo "screenshots in $shots"
