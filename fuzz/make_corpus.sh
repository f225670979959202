#!/usr/bin/env bash
# Regenerates the seed corpus in fuzz/corpus/: small crops of the sample
# picture in every layout and coding variant the decoder meets (restart
# intervals, optimised Huffman tables, 16-bit quantisation tables, sizes that
# are not a multiple of the MCU), a few hand-made streams that stop early or
# carry what the decoder rejects, and the tests' small decoding fixtures. Seeds are kept small so that the
# fuzzer spends its time mutating, not decoding big pictures.
set -euo pipefail
cd "$(dirname "$0")"
convert=/usr/bin/convert   # /usr/local/bin/convert is not ImageMagick
cjpeg=/usr/bin/cjpeg
out=corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out"

"$convert" ../samples/colour-444.jpg "ppm:$work/photo.ppm"

# crop WIDTH HEIGHT X Y: a piece of the photo as a PPM file
crop() {
  local f="$work/crop-$1x$2.ppm"
  "$convert" "$work/photo.ppm" -crop "$1x$2+$3+$4" +repage "ppm:$f"
  echo "$f"
}

# seed NAME WIDTH HEIGHT CJPEG-OPTIONS...
seed() {
  local name=$1 w=$2 h=$3
  shift 3
  "$cjpeg" "$@" "$(crop "$w" "$h" 120 100)" > "$out/$name.jpg"
}

for size in 1x1 8x8 13x7 16x16 33x17 40x24; do
  w=${size%x*} h=${size#*x}
  seed "411-$size" "$w" "$h" -quality 85 -sample 2x2
  seed "422-$size" "$w" "$h" -quality 85 -sample 2x1
  seed "444-$size" "$w" "$h" -quality 85 -sample 1x1
  seed "grey-$size" "$w" "$h" -quality 85 -grayscale
done
seed 411-restart-rows 40 40 -quality 85 -sample 2x2 -restart 1
seed 422-restart-mcus 40 24 -quality 85 -sample 2x1 -restart 3B
seed grey-restart-mcus 24 24 -quality 85 -grayscale -restart 1B
seed 444-optimised 24 24 -quality 85 -sample 1x1 -optimize
seed grey-optimised 24 24 -quality 85 -grayscale -optimize
seed 411-quality-100 16 16 -quality 100 -sample 2x2
seed 411-progressive 16 16 -quality 85 -sample 2x2 -progressive

# Quality 3 needs 16-bit quantisation tables, for which cjpeg writes an
# extended frame (SOF1); turned into a baseline frame it is what the decoder
# reads with 16-bit tables.
seed grey-16bit-tables 16 16 -quality 3 -grayscale 2>/dev/null  # warns that it is not baseline
offset=$(LC_ALL=C grep -obUaP '\xff\xc1' "$out/grey-16bit-tables.jpg" | head -1 | cut -d: -f1)
printf '\xc0' | dd of="$out/grey-16bit-tables.jpg" bs=1 seek=$((offset + 1)) conv=notrunc status=none

# One component per scan, and other splits, into the coefficient store.
printf '0;\n1;\n2;\n' > "$work/scans"
seed 444-one-scan-each 16 16 -quality 85 -sample 1x1 -scans "$work/scans"
seed 411-one-scan-each 33 17 -quality 85 -sample 2x2 -scans "$work/scans"
seed 440-one-scan-each-restart 24 40 -quality 85 -sample 1x2 -restart 1B -scans "$work/scans"
printf '0 1;\n2;\n' > "$work/scans"
seed 422-luma-and-cb-then-cr 33 17 -quality 85 -sample 2x1 -scans "$work/scans"
# Layouts and codings beside the usual: 440 (also turned 422), factors that
# are multiples of the smallest, grey with factors, RGB.
seed 440-13x7 13 7 -quality 85 -sample 1x2
seed 440-33x17 33 17 -quality 85 -sample 1x2
/usr/bin/jpegtran -rotate 90 "$out/422-33x17.jpg" > "$out/422-turned-33x17.jpg"
seed 444-all-2x1 24 24 -quality 85 -sample 2x1,2x1,2x1
seed 440-luma-2x2-chroma-2x1 24 24 -quality 85 -sample 2x2,2x1,2x1
seed grey-2x2-20x20 20 20 -quality 85 -grayscale -sample 2x2
seed rgb-13x7 13 7 -quality 85 -rgb
seed rgb-24x24 24 24 -quality 85 -rgb -restart 1

# Hand-made streams.
printf '\xff\xd8\xff\xd9' > "$out/soi-eoi.jpg"
printf 'junk\x00\xff\xd8\xff\xd9' > "$out/junk-before-soi.jpg"
# A grey 8 x 8 frame and EOI, no scan.
printf '\xff\xd8\xff\xc0\x00\x0b\x08\x00\x08\x00\x08\x01\x01\x11\x00\xff\xd9' > "$out/frame-without-scan.jpg"
# A 411 frame of 65535 x 65535 with nothing after it.
printf '\xff\xd8\xff\xc0\x00\x11\x08\xff\xff\xff\xff\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01\xff\xd9' \
  > "$out/huge-frame.jpg"
# A grey picture cut inside its scan.
head -c 400 "$out/grey-40x24.jpg" > "$out/grey-cut-in-scan.jpg"

# The tests' small decoding fixtures, as they are.
for f in ../tests/golden/files/*.jpg; do
  if [ "$(stat -c %s "$f")" -le 3072 ]; then cp "$f" "$out/golden-$(basename "$f")"; fi
done
