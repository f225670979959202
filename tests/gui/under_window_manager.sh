#!/usr/bin/env bash
# Starts a window manager on $DISPLAY, waits until it has taken the screen
# (it names itself on the root window), runs the command, and stops it again.
# Usage: tests/gui/under_window_manager.sh WINDOW_MANAGER COMMAND...
set -euo pipefail
manager=$1
shift
"$manager" >/dev/null 2>&1 &
manager_pid=$!
# A window manager may take its time to go (fluxbox does): it must be gone
# before the X server is, or it is left hanging on a display that has gone.
stop_manager() {
  kill "$manager_pid" 2>/dev/null || return 0
  for _ in $(seq 20); do
    kill -0 "$manager_pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$manager_pid" 2>/dev/null || true
}
trap stop_manager EXIT
for _ in $(seq 50); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then break; fi
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || {
  echo "$manager did not start" >&2
  exit 1
}
"$@"
