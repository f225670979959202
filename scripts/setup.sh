#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing WinKVT need.
# Quick when everything is already there: apt is only asked when a package is
# missing, and then waits for another apt or dpkg run to finish rather than
# failing on its lock.
#
#   bash scripts/setup.sh            checks, and installs what is missing
#   bash scripts/setup.sh --missing  only lists the missing packages
#
# The test command checks once and exports WINKVT_SETUP_CHECKED=1, on which
# the scripts it runs return here at once.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev libxcb1-dev
  clang libclang-rt-14-dev
  libjpeg-turbo-progs imagemagick python3-pil
  xvfb xauth x11-utils
  openbox xdotool
  fluxbox icewm xfwm4 jwm fvwm twm i3-wm wmctrl x11-xserver-utils dbus-daemon
  time
  desktop-file-utils
  scdoc
  debhelper dpkg-dev lintian
  appstream man-db file librsvg2-bin
  g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user-static
  cppcheck clang-tidy
)

if [ "${1:-}" != --missing ] && [ "${WINKVT_SETUP_CHECKED:-}" = 1 ]; then exit 0; fi

# A package is there when dpkg has all of its files in place and has at least
# begun to configure it: "installed", or one of the states a package passes
# through while dpkg or a trigger of another package is still at work on it
# ("half-configured", "triggers-awaited", "triggers-pending"). Missing are
# "not-installed" and "config-files" (nothing but its configuration left),
# "half-installed" (its files half unpacked or half removed) and "unpacked"
# (files in place but never configured: alternatives and other set-up the
# package makes when configured are not there yet); apt-get install finishes
# those, after waiting for whoever is installing them now.
present_states=" installed half-configured triggers-awaited triggers-pending "
declare -A present=()
while read -r name state; do
  if [[ $present_states == *" $state "* ]]; then present[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)

missing=()
for p in "${packages[@]}"; do
  if [ -z "${present[$p]:-}" ]; then missing+=("$p"); fi
done

if [ "${1:-}" = --missing ]; then
  if [ ${#missing[@]} -gt 0 ]; then printf '%s\n' "${missing[@]}"; fi
  exit 0
fi
if [ ${#missing[@]} -eq 0 ]; then exit 0; fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
# Another apt or dpkg run holds the locks for as long as it takes: wait for it
# (ten minutes at most) rather than fail. apt-get install waits for dpkg's
# locks itself; apt-get update takes only the package lists' lock, on which
# that option does not wait, so it is tried again while another update has it.
wait_for_lock=(-o DPkg::Lock::Timeout=600)
update_package_lists() {
  local deadline=$((SECONDS + 600)) out
  until out=$(LC_ALL=C "${sudo_cmd[@]}" apt-get "${wait_for_lock[@]}" update -qq 2>&1); do
    if [[ $out != *"Could not get lock"* ]] || [ "$SECONDS" -ge "$deadline" ]; then
      echo "$out" >&2
      return 1
    fi
    sleep 5
  done
  if [ -n "$out" ]; then echo "$out"; fi
}
update_package_lists
"${sudo_cmd[@]}" apt-get "${wait_for_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
