#!/usr/bin/env bash
# Checks the package that scripts/package.sh built: what it holds, and the
# programs, manual pages, desktop entry, metainfo, icons, README and sample
# kvt.ini as they come out of it.
#
#   bash scripts/check_package.sh            unpacks the package with dpkg-deb -x
#                                            and runs everything from there
#   bash scripts/check_package.sh --install  also installs it with apt-get, checks
#                                            it in place and purges it again
#
# The test command takes the second form in CI (CI=true), where the machine is
# the run's own, and the first form elsewhere, where installing would replace a
# developer's own winkvt. Neither installs over a winkvt that is already there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

version=$(dpkg-parsechangelog -S Version)
deb=build/winkvt_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb
[ -f "$deb" ] || { echo "check: $deb is missing; run scripts/package.sh"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check: $*" >&2; exit 1; }

echo "check: contents of $deb"
dpkg-deb -c "$deb" | awk '{print substr($1, 1, 1), $6}' | sed 's| \./| /|; s|/$||' | grep -v ' $' |
  sort -k2 >"$scratch/listing"
awk '{print $2}' "$scratch/listing" >"$scratch/contents"
cat "$scratch/contents"
wanted=(/usr/bin/winkvt /usr/bin/winkvt-decode
  /usr/share/applications/winkvt.desktop /usr/share/metainfo/org.winkvt.winkvt.metainfo.xml
  /usr/share/doc/winkvt/copyright /usr/share/doc/winkvt/changelog.gz /usr/share/doc/winkvt/wkvthlp.html
  /usr/share/doc/winkvt/README.md.gz /usr/share/doc/winkvt/examples/kvt.ini /usr/share/doc-base/winkvt.winkvt
  /usr/share/man/man1/winkvt.1.gz /usr/share/man/man1/winkvt-decode.1.gz /usr/share/pixmaps/winkvt.xpm
  /usr/share/icons/hicolor/scalable/apps/winkvt.svg)
for size in 16 22 24 32 48 64 128 256; do wanted+=("/usr/share/icons/hicolor/${size}x${size}/apps/winkvt.png"); done
for f in "${wanted[@]}"; do grep -qx "$f" "$scratch/contents" || fail "$f is not in the package"; done
if grep -v '^/usr' "$scratch/contents" | grep -q .; then fail "files outside /usr"; fi
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libqt6widgets6* && $depends == *libc6* ]] || fail "Depends not computed: $depends"
# The tools the manual pages use in their examples (jpegtran, convert).
suggests=$(dpkg-deb -f "$deb" Suggests)
[ "$suggests" = "libjpeg-turbo-progs, imagemagick" ] || fail "Suggests: $suggests"
head -1 <(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/winkvt/copyright) |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in the machine-readable format"

# Runs the installed files under root $1 ("" for the installed package).
check_files() {
  local root=$1 out=$scratch/out
  mkdir -p "$out"
  local viewer=$root/usr/bin/winkvt decoder=$root/usr/bin/winkvt-decode
  [ "$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=none "$viewer" --version)" = "winkvt $version" ] ||
    fail "winkvt --version"
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=none "$viewer" --help | grep -q '^usage: winkvt' ||
    fail "winkvt --help"
  [ "$("$decoder" --version)" = "winkvt-decode $version" ] || fail "winkvt-decode --version"
  [ "$("$decoder" - "$out/stdin.bmp" <samples/colour-411.jpg)" = "WinKVT 1.2 <stdin 480x360 411>" ] ||
    fail "winkvt-decode - out.bmp < picture"
  "$decoder" samples/colour-411.jpg - 2>/dev/null | file - | grep -q 'PC bitmap' || fail "winkvt-decode picture - | file -"
  cat samples/colour-411.jpg | "$decoder" - - 2>/dev/null | cmp - "$out/stdin.bmp" || fail "winkvt-decode - - differs"
  for page in winkvt winkvt-decode; do
    local warnings
    warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man $page: $warnings"
  done
  desktop-file-validate "$root/usr/share/applications/winkvt.desktop"
  grep -qx 'MimeType=image/jpeg;image/pjpeg;image/jpg;' "$root/usr/share/applications/winkvt.desktop" ||
    fail "the desktop entry does not offer winkvt for image/jpeg, image/pjpeg and image/jpg"
  # Without the network and with it: every address in the metainfo must be real.
  local metainfo=$root/usr/share/metainfo/org.winkvt.winkvt.metainfo.xml
  appstreamcli validate --no-net --pedantic "$metainfo" >/dev/null || fail "appstreamcli validate --no-net"
  appstreamcli validate --pedantic "$metainfo" >/dev/null || fail "appstreamcli validate"
  for size in 16 22 24 32 48 64 128 256; do
    file "$root/usr/share/icons/hicolor/${size}x${size}/apps/winkvt.png" | grep -q "PNG image data, $size x $size" ||
      fail "icon ${size}x${size}"
  done
  # The scalable icon is the XPM's picture: drawn at 32 x 32 it may differ from
  # the XPM only where an edge falls across a pixel (38 of 1024 pixels when it
  # was drawn); without the sun 65 differ, without a mountain 74.
  local svg=$root/usr/share/icons/hicolor/scalable/apps/winkvt.svg differing
  rsvg-convert -w 32 -h 32 "$svg" -o "$out/svg32.png" || fail "the scalable icon does not render"
  /usr/bin/convert "$root/usr/share/pixmaps/winkvt.xpm" PNG32:"$out/xpm32.png"
  differing=$(/usr/bin/compare -metric AE -fuzz 20% "$out/svg32.png" "$out/xpm32.png" null: 2>&1) || true
  [[ $differing =~ ^[0-9]+$ ]] && [ "$differing" -le 50 ] ||
    fail "the scalable icon is not the XPM's picture: $differing of 1024 pixels differ"
  rsvg-convert -w 256 -h 256 "$svg" | file - | grep -q 'PNG image data, 256 x 256' || fail "scalable icon at 256"
  # sed reads to the end: head would stop zcat with SIGPIPE half way, which
  # pipefail turns into a failure whenever zcat writes after head has gone.
  [ "$(zcat "$root/usr/share/doc/winkvt/README.md.gz" | sed -n 1p)" = '# WinKVT' ] || fail "README"
  cmp -s "$root/usr/share/doc/winkvt/examples/kvt.ini" examples/kvt.ini || fail "examples/kvt.ini"
}

echo "check: the unpacked package"
dpkg-deb -x "$deb" "$scratch/root"
check_files "$scratch/root"
# The desktop entry, metainfo and icons as one tree, as software centres read them.
appstreamcli validate-tree --pedantic "$scratch/root" >/dev/null || fail "appstreamcli validate-tree"

if [ "${1:-}" = "--install" ] && dpkg-query -W -f='${Status}' winkvt 2>/dev/null | grep -q installed; then
  echo "check: winkvt is installed already; not installing over it"
elif [ "${1:-}" = "--install" ]; then
  echo "check: installing"
  apt-get install -y -qq -o DPkg::Lock::Timeout=300 "./$deb" >/dev/null
  check_files ""
  [ "$(winkvt-decode --version)" = "winkvt-decode $version" ] || fail "winkvt-decode is not on PATH"
  man -w winkvt >/dev/null || fail "man winkvt not found"
  grep -q 'winkvt.desktop' /usr/share/applications/mimeinfo.cache || fail "desktop database not updated"
  echo "check: purging"
  apt-get purge -y -qq -o DPkg::Lock::Timeout=300 winkvt >/dev/null
  ! dpkg-query -W -f='${Status}' winkvt 2>/dev/null | grep -q installed || fail "still installed"
  left=$( (awk '$1 != "d" {print $2}' "$scratch/listing"; echo /usr/share/doc/winkvt) |
    while read -r f; do if [ -e "$f" ]; then echo "$f"; fi; done)
  [ -z "$left" ] || fail "left behind: $left"
  if grep -q 'winkvt.desktop' /usr/share/applications/mimeinfo.cache; then fail "desktop database still names winkvt"; fi
fi
echo "check: package OK"
