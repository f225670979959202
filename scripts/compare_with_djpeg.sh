#!/usr/bin/env bash
# Makes several hundred JPEG files of the kinds other programs write (cjpeg
# with every sampling and option the decoder meets, ImageMagick with its
# sampling factors, jpegtran turns, flips, restart intervals and scan
# splits of each) and compares winkvt-decode with Debian's djpeg on each,
# at full and at half size. A picture that decodes must line up with djpeg's
# after a blur that removes the dither pattern, better than it does moved by
# one pixel in any direction; the PSNR of that comparison is listed.
#
#   bash scripts/compare_with_djpeg.sh [DECODER]     (default build/winkvt-decode)
#
# Results go to build-compare/results.txt, a summary to the terminal. Not
# part of the test suite: it takes a few minutes.
set -uo pipefail
cd "$(dirname "$0")/.."
decoder=$(realpath "${1:-build/winkvt-decode}")
convert=/usr/bin/convert compare=/usr/bin/compare identify=/usr/bin/identify
work=build-compare
rm -rf "$work" && mkdir -p "$work" && cd "$work"
"$convert" ../samples/colour-444.jpg ppm:photo.ppm

files=()
keep() { [ -s "$1" ] && files+=("$1"); }
for size in 203x117 64x48 17x33 480x360; do
  src=src-$size.ppm
  "$convert" photo.ppm -gravity center -crop "$size+0+0" +repage "ppm:$src"
  for s in 2x2 2x1 1x1 1x2 4x1 1x4 2x2,2x1,2x1 2x1,2x1,2x1 1x2,1x2,1x2 2x2,1x2,1x2; do
    f=cj-$size-s${s//,/_}.jpg; cjpeg -quality 85 -sample "$s" "$src" > "$f" 2>/dev/null; keep "$f"
  done
  for o in "-grayscale" "-grayscale -sample 2x2" "-grayscale -sample 1x2" "-grayscale -sample 3x3" "-rgb" \
           "-rgb -sample 2x2" "-optimize" "-restart 1" "-restart 3B -sample 2x1" "-progressive" "-arithmetic" \
           "-dct float -quality 95" "-quality 100 -sample 1x2"; do
    f=cj-$size-$(echo "$o" | tr -d ' -').jpg; cjpeg $o "$src" > "$f" 2>/dev/null; keep "$f"
  done
  for s in 4:2:0 4:2:2 4:4:4 4:4:0 4:1:1 2x1 1x2; do
    f=im-$size-${s//:/}.jpg; "$convert" "$src" -quality 88 -interlace none -sampling-factor "$s" "$f"; keep "$f"
  done
  f=im-$size-grey.jpg; "$convert" "$src" -colorspace Gray -quality 88 "$f"; keep "$f"
  f=im-$size-plane.jpg; "$convert" "$src" -interlace Plane -quality 88 "$f"; keep "$f"
  for base in s2x2 s2x1 s1x1 s1x2 grayscale rgb; do
    b=cj-$size-$base.jpg
    for t in "-rotate 90" "-rotate 180" "-rotate 270" "-transpose" "-transverse" "-flip horizontal" \
             "-rotate 90 -trim" "-restart 2" "-restart 5B -optimize"; do
      f=jt-${b%.jpg}-$(echo "$t" | tr -d ' -').jpg; jpegtran $t "$b" > "$f" 2>/dev/null; keep "$f"
    done
    scripts=('0;|1;|2;' '2;|1;|0;' '0 1;|2;' '0;|1 2;')
    [ $base = grayscale ] && scripts=('0;')
    for sc in "${scripts[@]}"; do
      printf '%s\n' "$sc" | tr '|' '\n' > scans.txt
      tag=$(echo "$sc" | tr -d ' ;|')
      f=jt-${b%.jpg}-scans$tag.jpg; jpegtran -scans scans.txt "$b" > "$f" 2>/dev/null; keep "$f"
      f=jt-${b%.jpg}-scans$tag-restart.jpg; jpegtran -restart 1 -scans scans.txt "$b" > "$f" 2>/dev/null; keep "$f"
    done
  done
done

psnr() { "$compare" -metric PSNR "$1" "$2" null: 2>&1; }
: > results.txt
for f in "${files[@]}"; do
  if ! djpeg -pnm -nosmooth "$f" > ref.pnm 2>/dev/null; then echo "$f - djpeg-refuses" >> results.txt; continue; fi
  for mode in full half; do
    if ! message=$("$decoder" --$mode "$f" ours.bmp 2>&1 >/dev/null); then
      echo "$f $mode refused: $message" >> results.txt
      continue
    fi
    "$convert" ours.bmp -depth 8 ours.ppm
    size=$("$identify" -format '%wx%h' ours.ppm)
    if [ $mode = half ]; then "$convert" ref.pnm -filter box -resize "$size!" ref.pnm; fi
    if [ "$size" != "$("$identify" -format '%wx%h' ref.pnm)" ]; then echo "$f $mode size-differs" >> results.txt; continue; fi
    "$convert" ours.ppm -blur 0x1.5 a.ppm
    "$convert" ref.pnm -blur 0x1.5 b.ppm
    aligned=$(psnr a.ppm b.ppm) best=yes
    for roll in +1+0 -1+0 +0+1 +0-1; do
      "$convert" b.ppm -roll $roll moved.ppm
      awk -v a="$aligned" -v b="$(psnr a.ppm moved.ppm)" 'BEGIN { exit !(a + 0 > b + 0) }' || best=no
    done
    echo "$f $mode psnr $aligned aligned-best $best" >> results.txt
  done
done

echo "files: ${#files[@]}"
echo "djpeg refuses: $(grep -c djpeg-refuses results.txt)"
for mode in full half; do
  echo "$mode: shown $(grep -c " $mode psnr" results.txt), refused $(grep -c " $mode refused" results.txt)," \
    "best at the true alignment $(grep " $mode psnr" results.txt | grep -c 'best yes')," \
    "lowest PSNR $(grep " $mode psnr" results.txt | awk '{print $4}' | sort -g | head -1)"
done
echo "refused, by message:"
grep " full refused" results.txt | sed -E 's/^[^ ]+ full refused: [^ ]+//' | sort | uniq -c
