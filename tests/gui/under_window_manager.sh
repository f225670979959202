#!/usr/bin/env bash
# Sets up the desktop on $DISPLAY as a fresh login would: the desktop's dots
# per inch when given, then the window manager with its own default settings
# (a HOME of its own, so nothing a user set before counts), waits until it has
# taken the screen, runs the command, and stops the window manager again.
# Usage: tests/gui/under_window_manager.sh WORK_DIR WINDOW_MANAGER DPI COMMAND...
#   WINDOW_MANAGER and DPI may be empty: bare X, and the server's own DPI.
set -euo pipefail
work=$1 manager=$2 dpi=$3
shift 3
if [ -n "$dpi" ]; then echo "Xft.dpi: $dpi" | xrdb -nocpp -merge; fi
[ -z "$manager" ] && exec "$@"

home=$work/home
mkdir -p "$home"
# What shows that the window manager has taken the screen: the EWMH check
# window, or for twm, which knows no EWMH, the colours it notes on the root.
ready=_NET_SUPPORTING_WM_CHECK
command=("$manager")
case $manager in
  twm) ready=_MIT_PRIORITY_COLORS ;;
  # xfwm4 keeps its settings behind a D-Bus session of its own.
  xfwm4) command=(dbus-run-session -- xfwm4) ;;
  # i3's default settings, less the wizard that asks a first-time user for a
  # modifier key.
  i3)
    sed '/i3-config-wizard/d' /etc/i3/config > "$work/i3.config"
    command=(i3 -c "$work/i3.config")
    ;;
esac
HOME=$home NO_AT_BRIDGE=1 setsid "${command[@]}" >"$work/$manager.log" 2>&1 &
manager_pid=$!
# A window manager may take its time to go (fluxbox does): it must be gone
# before the X server is, or it is left hanging on a display that has gone.
# setsid made it the leader of its own group, with whatever it started.
stop_manager() {
  kill -- -"$manager_pid" 2>/dev/null || return 0
  for _ in $(seq 20); do
    kill -0 "$manager_pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 -- -"$manager_pid" 2>/dev/null || true
}
trap stop_manager EXIT
started() { xprop -root "$ready" 2>/dev/null | grep -q -e 'window id' -e '= '; }
for _ in $(seq 100); do
  started && break
  sleep 0.1
done
started || {
  echo "$manager did not start" >&2
  cat "$work/$manager.log" >&2
  exit 1
}
# Its panels publish the work area they leave a moment later.
sleep 0.5
"$@"
