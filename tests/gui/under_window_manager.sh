#!/usr/bin/env bash
# Starts a window manager on $DISPLAY, waits until it has taken the screen
# (it names itself on the root window), runs the command, and stops it again.
# Usage: tests/gui/under_window_manager.sh WINDOW_MANAGER COMMAND...
set -euo pipefail
manager=$1
shift
"$manager" >/dev/null 2>&1 &
manager_pid=$!
trap 'kill "$manager_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then break; fi
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || {
  echo "$manager did not start" >&2
  exit 1
}
"$@"
