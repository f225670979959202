#!/usr/bin/env bash
# Regenerates the seed corpus in fuzz/corpus/: small crops of the sample
# picture in every layout and coding variant the decoder meets (restart
# intervals, optimised Huffman tables, 16-bit quantisation tables, sizes that
# are not a multiple of the MCU), the extended mode's codings (progressive,
# arithmetic, SOF1, four components, Exif orientation, DNL), a few hand-made
# streams that stop early or carry what the decoder rejects, and the tests'
# small decoding fixtures. Seeds are kept small so that the fuzzer spends its
# time mutating, not decoding big pictures.
set -euo pipefail
cd "$(dirname "$0")"
convert=/usr/bin/convert   # /usr/local/bin/convert is not ImageMagick
cjpeg=/usr/bin/cjpeg
out=corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Inputs the fuzzer found and that were kept (named by their digest, with no
# extension) stay; the seeds made here are made afresh.
mkdir -p "$out"
rm -f "$out"/*.jpg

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

# The extended mode's codings, beside the baseline ones above.
# Progressive, with cjpeg's own scan script: every layout, odd sizes, with
# restarts in rows and in MCUs, and a file with one scan per band.
seed 411-progressive 16 16 -quality 85 -sample 2x2 -progressive
seed 411-progressive-33x17 33 17 -quality 85 -sample 2x2 -progressive
seed 422-progressive-13x7 13 7 -quality 85 -sample 2x1 -progressive -restart 1
seed 444-progressive-24x24 24 24 -quality 85 -sample 1x1 -progressive -restart 2B
seed 440-progressive-17x17 17 17 -quality 85 -sample 1x2 -progressive
seed grey-progressive-21x13 21 13 -quality 85 -grayscale -progressive -restart 1B
seed rgb-progressive-13x7 13 7 -quality 85 -rgb -progressive
# Bands split further than cjpeg splits them, refinements of one bit each.
printf '0 1 2: 0 0 0 1;\n0: 1 5 0 2;\n0: 6 63 0 2;\n1: 1 63 0 1;\n2: 1 63 0 1;\n0: 1 63 2 1;\n0: 1 63 1 0;\n0 1 2: 0 0 1 0;\n' \
  > "$work/scans"
seed 411-progressive-refined-24x24 24 24 -quality 85 -sample 2x2 -progressive -scans "$work/scans" -restart 1B
# Arithmetic coding, sequential and progressive, with and without restarts.
jpegtran=/usr/bin/jpegtran
"$jpegtran" -arithmetic "$out/411-33x17.jpg" > "$out/411-arithmetic-33x17.jpg"
"$jpegtran" -arithmetic "$out/grey-13x7.jpg" > "$out/grey-arithmetic-13x7.jpg"
"$jpegtran" -arithmetic -restart 1B "$out/422-40x24.jpg" > "$out/422-arithmetic-restart-40x24.jpg"
"$jpegtran" -arithmetic -progressive "$out/444-16x16.jpg" > "$out/444-arithmetic-progressive-16x16.jpg"
"$jpegtran" -arithmetic -progressive -restart 1 "$out/411-progressive-33x17.jpg" \
  > "$out/411-arithmetic-progressive-restart-33x17.jpg"
"$jpegtran" -arithmetic -progressive "$out/grey-progressive-21x13.jpg" > "$out/grey-arithmetic-progressive-21x13.jpg"
# Extended 8-bit frames (SOF1): 16-bit quantisation tables, as cjpeg writes
# them (kept here as it wrote them), and a colour frame whose first and
# third components use Huffman tables 2 and 3, which only SOF1 allows.
seed grey-extended-16bit-tables 16 16 -quality 3 -grayscale 2>/dev/null
seed 411-extended-16bit-tables 17 9 -quality 3 -sample 2x2 2>/dev/null
python3 - "$out/444-13x7.jpg" "$out/444-extended-four-tables-13x7.jpg" <<'PYTHON'
import sys
data = open(sys.argv[1], "rb").read()
out, i = bytearray(data[:2]), 2
while i < len(data):
    marker, length = data[i + 1], int.from_bytes(data[i + 2:i + 4], "big")
    segment = bytearray(data[i:i + 2 + length])
    if marker == 0xC0:
        segment[1] = 0xC1
    elif marker == 0xC4:
        # Every table again in slot 2 or 3 (0 and 1 moved up by two).
        copy, j = bytearray(segment), 4
        while j < len(copy):
            copy[j] += 2
            j += 17 + sum(copy[j + 1:j + 17])
        segment += copy
    elif marker == 0xDA:
        segment[6], segment[10] = 0x22, 0x33  # the first and third components
        out += segment + data[i + 2 + length:]
        break
    out += segment
    i += 2 + length
open(sys.argv[2], "wb").write(out)
PYTHON
# Four components with an Adobe segment: ImageMagick writes a CMYK picture
# as YCCK (transform 2); the same bytes marked transform 0 are inverted
# CMYK. Subsampled as ImageMagick writes it, and all 1 x 1.
"$convert" "$(crop 16 16 120 100)" -colorspace CMYK -quality 85 "jpg:$out/ycck-16x16.jpg"
"$convert" "$(crop 13 7 120 100)" -colorspace CMYK -sampling-factor 1x1 -quality 85 "jpg:$out/ycck-1x1-13x7.jpg"
for f in ycck-16x16 ycck-1x1-13x7; do
  cmyk="$out/cmyk-${f#ycck-}.jpg"
  cp "$out/$f.jpg" "$cmyk"
  # The transform byte follows the name, the version and two flag words.
  offset=$(LC_ALL=C grep -obUa 'Adobe' "$cmyk" | head -1 | cut -d: -f1)
  printf '\x00' | dd of="$cmyk" bs=1 seek=$((offset + 11)) conv=notrunc status=none
done
"$jpegtran" -progressive "$out/ycck-16x16.jpg" > "$out/ycck-progressive-16x16.jpg"
# The Exif orientation: an APP1 segment after SOI with IFD0's orientation
# tag, in big- and little-endian TIFF: turned (6), turned and mirrored (5).
exif() {  # exif IN OUT TIFF-HEADER-AND-IFD (as printf escapes)
  local ifd
  ifd=$(printf "$3" | wc -c)
  { printf '\xff\xd8\xff\xe1'
    printf "\\x$(printf %02x $(((ifd + 8) >> 8)))\\x$(printf %02x $(((ifd + 8) & 255)))"
    printf 'Exif\x00\x00'
    printf "$3"
    tail -c +3 "$1"; } > "$2"
}
exif "$out/422-13x7.jpg" "$out/422-exif-turned-13x7.jpg" \
  'MM\x00\x2a\x00\x00\x00\x08\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00\x00\x00\x00\x00'
exif "$out/411-progressive-33x17.jpg" "$out/411-progressive-exif-transposed-33x17.jpg" \
  'II\x2a\x00\x08\x00\x00\x00\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00\x05\x00\x00\x00\x00\x00\x00\x00'
# A height given by DNL: the frame header says 0 lines, and a DNL segment
# right after the first scan gives them; in an interleaved file with
# restarts, and in one whose scans go into the coefficient store.
dnl() {  # dnl IN OUT
  python3 - "$1" "$2" <<'PYTHON'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
sof = data.index(b"\xff\xc0")
height = data[sof + 5:sof + 7]
data[sof + 5:sof + 7] = b"\0\0"
sos = data.index(b"\xff\xda")
end = sos + 2 + int.from_bytes(data[sos + 2:sos + 4], "big")
while not (data[end] == 0xFF and data[end + 1] != 0 and not 0xD0 <= data[end + 1] <= 0xD7):
    end += 1
open(sys.argv[2], "wb").write(data[:end] + b"\xff\xdc\x00\x04" + height + data[end:])
PYTHON
}
dnl "$out/411-restart-rows.jpg" "$out/411-dnl-restart-rows.jpg"
dnl "$out/411-one-scan-each.jpg" "$out/411-dnl-one-scan-each.jpg"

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
