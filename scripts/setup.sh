#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing WinKVT need.
# Quick when everything is already there: apt is only asked when a package is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev
  clang libclang-rt-14-dev
  libjpeg-turbo-progs imagemagick
  xvfb xauth x11-utils
  openbox xdotool
  time
  desktop-file-utils
  scdoc
  debhelper dpkg-dev lintian
  appstream man-db file
  g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user-static
  cppcheck clang-tidy
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
