#!/usr/bin/env bash
# Regenerates the sample pictures in samples/ from nothing but Debian's
# ImageMagick and cjpeg, with fixed seeds so that every run gives the same bytes.
#
# The picture is photo-like on purpose: smooth plasma gradients (many DC-only
# and low-frequency blocks), hard-edged shapes and a line (large AC
# coefficients, clamping in the colour conversion) and a little noise (long
# Huffman codes). restart.jpg has a size that is not a multiple of the MCU, so
# that the clipped right and bottom edges are decoded too.
set -euo pipefail
cd "$(dirname "$0")"
convert=/usr/bin/convert   # /usr/local/bin/convert is not ImageMagick
cjpeg=/usr/bin/cjpeg
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# picture WIDTH HEIGHT SEED OUT.ppm
picture() {
  local w=$1 h=$2 seed=$3 out=$4
  "$convert" -seed "$seed" -size "${w}x${h}" plasma:steelblue-orange -blur 0x1 \
    -fill '#c02030' -draw "circle $((w * 7 / 24)),$((h * 5 / 12)) $((w * 7 / 24)),$((h * 7 / 12))" \
    -fill '#20a040' -draw "rectangle $((w * 29 / 48)),$((h * 5 / 36)) $((w * 7 / 8)),$((h * 5 / 12))" \
    -fill none -stroke white -strokewidth 5 \
    -draw "line $((w / 16)),$((h * 11 / 12)) $((w * 15 / 16)),$((h * 11 / 18))" \
    -seed "$seed" -attenuate 0.2 +noise Gaussian "ppm:$out"
}

picture 480 360 7 "$work/photo.ppm"
"$cjpeg" -quality 85 -sample 2x2 "$work/photo.ppm" > colour-411.jpg
"$cjpeg" -quality 85 -sample 2x1 "$work/photo.ppm" > colour-422.jpg
"$cjpeg" -quality 85 -sample 1x1 "$work/photo.ppm" > colour-444.jpg
"$cjpeg" -quality 85 -grayscale "$work/photo.ppm" > grey.jpg

# One restart interval per MCU row.
picture 333 247 11 "$work/odd.ppm"
"$cjpeg" -quality 85 -sample 2x2 -restart 1 "$work/odd.ppm" > restart.jpg

# Over 1100 x 900, so that automatic half size applies.
picture 1280 960 13 "$work/large.ppm"
"$cjpeg" -quality 75 -sample 2x2 "$work/large.ppm" > large-411.jpg
