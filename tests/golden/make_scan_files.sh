#!/usr/bin/env bash
# Makes the fixtures of the frames that do not decode MCU by MCU, and of the
# layouts and codings beside the usual ones, with Debian's tools, into
# tests/golden/files (the golden digests then pin their pictures):
#   split*    jpegtran -scans rewrites of fixtures: one scan per component,
#             luma with Cb then Cr, components out of frame order, restart
#             intervals counting one component's blocks;
#   joined*   jpegtran's interleaved rewrite of each split file, which must
#             decode to the same bitmap as the split file and its original;
#   turned*   jpegtran -rotate 90 and -transpose of a 4:2:2 file: 4:4:0;
#   c1x2f*    cjpeg -sample 1x2 over luma 2x2: 4:4:0 with 2 x 1 chroma;
#   c2x1all*  cjpeg -sample 2x1,2x1,2x1: 4:4:4 in MCUs of two blocks each;
#   g2x2*     cjpeg -grayscale -sample 2x2 at odd block counts;
#   rgb*      cjpeg -rgb: components R, G, B and an Adobe segment.
# Run it again after changing it, then WINKVT_UPDATE_GOLDEN=1 on the golden
# test and check that only the new files' lines are new.
set -euo pipefail
cd "$(dirname "$0")"
convert=/usr/bin/convert   # /usr/local/bin/convert is not ImageMagick
cjpeg=/usr/bin/cjpeg
jpegtran=/usr/bin/jpegtran
out=files
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$convert" ../../samples/colour-444.jpg "ppm:$work/photo.ppm"

# picture NAME WIDTH HEIGHT CJPEG-OPTIONS...: a crop of the photo, coded by cjpeg
picture() {
  local name=$1 w=$2 h=$3
  shift 3
  "$convert" "$work/photo.ppm" -crop "${w}x${h}+150+90" +repage "ppm:$work/crop.ppm"
  "$cjpeg" -quality 85 "$@" "$work/crop.ppm" > "$out/$name.jpg"
}

# split NAME SOURCE SCANS [JPEGTRAN-OPTIONS...]: SOURCE rewritten with the
# scans given (';'-separated lines), and joined again into one scan.
split() {
  local name=$1 source=$2 scans=$3
  shift 3
  printf '%s\n' "$scans" | tr '|' '\n' > "$work/scans"
  "$jpegtran" -scans "$work/scans" "$@" "$out/$source.jpg" > "$out/split-$name.jpg"
  "$jpegtran" "$@" "$out/split-$name.jpg" > "$out/joined-$name.jpg"
}

# Widths of 16k + 1 pixels: the chroma of a scan of its own is then one
# block column wider than half the luma's block columns (17 pixels: 3 luma
# columns, 9 chroma pixels in 2 columns), which a count rounded down misses.
picture c2x2_17x17 17 17 -sample 2x2
picture c2x2_33x9 33 9 -sample 2x2
picture c2x1_17x17 17 17 -sample 2x1
picture c2x1_33x9 33 9 -sample 2x1

split c2x2_100x75 c2x2_100x75 '0;|1;|2;'
split c2x1_13x13 c2x1_13x13 '0;|1;|2;'
split c1x1_20x20 c1x1_20x20 '0;|1;|2;'
split c1x2_333x250 c1x2_333x250 '0;|1;|2;'
split c2x2_17x17 c2x2_17x17 '0;|1;|2;'
split c2x2_33x9 c2x2_33x9 '0;|1;|2;'
split c2x1_17x17 c2x1_17x17 '0;|1;|2;'
split c2x1_33x9 c2x1_33x9 '0;|1;|2;'
split mixed_c2x1_100x75 c2x1_100x75 '0 1;|2;'
split order_c2x2_100x75 c2x2_100x75 '2;|0;|1;'
split restart_c2x2_100x75 c2x2_100x75 '1;|0;|2;' -restart 1
split restart_c1x2_100x75 c1x2_100x75 '0;|1 2;' -restart 3B

"$jpegtran" -rotate 90 "$out/c2x1_100x75.jpg" > "$out/turned-c2x1_100x75.jpg"
"$jpegtran" -transpose "$out/c2x1_333x250.jpg" > "$out/turned-c2x1_333x250.jpg"

picture c1x2f_100x75 100 75 -sample 2x2,2x1,2x1
picture c2x1all_100x75 100 75 -sample 2x1,2x1,2x1
picture g2x2_20x20 20 20 -grayscale -sample 2x2
picture g2x2_100x75 100 75 -grayscale -sample 2x2
picture g2x2_33x17 33 17 -grayscale -sample 2x2
picture rgb_100x75 100 75 -rgb
picture rgb_13x7 13 7 -rgb
