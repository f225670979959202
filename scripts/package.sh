#!/usr/bin/env bash
# Builds the Debian package build/winkvt_<version>_<arch>.deb from debian/
# and checks it with lintian, which must find no error.
#
# The sources are copied into build/deb/winkvt-<version>/ and built there, so
# that the package build writes nothing into the work tree or beside it. The
# copy's build folder is kept between runs: a second run rebuilds only what
# changed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
jobs=$(nproc)
if [ "$jobs" -gt 6 ]; then jobs=6; fi
work=build/deb
src=$work/winkvt-$version
deb=winkvt_${version}_${arch}.deb

mkdir -p "$src"
find "$src" -mindepth 1 -maxdepth 1 ! -name 'obj-*' -exec rm -rf {} +
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard
else
  find . \( -path './build*' -o -path ./.git \) -prune -o -type f -print0
fi | tar --null --ignore-failed-read -T - -cf - | tar -xf - -C "$src"

rm -f "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo
echo "package: building $deb"
(cd "$src" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -b -us -uc -nc >../build.log 2>&1) ||
  { tail -40 "$work/build.log"; echo "package: dpkg-buildpackage failed, see $work/build.log"; exit 1; }
cp "$work/$deb" "build/$deb"

echo "package: lintian"
lintian --fail-on error --info "build/$deb"
echo "package: build/$deb"
