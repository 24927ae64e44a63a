#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# encode: a failure line for inputs that are not an image to encode; the
# depth chosen without --depth and the colour map of each; standard input;
# quantising and dithering; every input kind pixel for pixel at the depths
# that hold it; a PNG of several bands; -v's words; images of no pixels
# refused, nothing written; a shortage of memory in those words.
#
#   encode.sh RASTOOL WORKDIR SAMPLE
set -uo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../checks.sh"
fixtures=$(cd "$(dirname "$0")" && pwd)/encode_fixtures.py
in_fresh_folder "$@"
# The pixel comparisons below go through ImageMagick: without it they would
# compare nothing.
if [ -z "$im" ]; then
  echo "encode: ImageMagick (convert-im6) is missing; scripts/setup all installs it"
  exit 1
fi

printf 'hello, this is no image at all\n' >text.ras
pixels() { "$im" "$1" -depth 8 -format '%wx%h\n' -write info:- rgb:- 2>/dev/null; }
printf 'P1\n5 2\n1 0 1 0 1\n0 1 1 0 0\n' >bw.pbm
printf 'P2\n3 2\n255\n0 128 255\n7 8 9\n' >grey.pgm
"$rastool" decode "$sample" ref.ppm || exit 1

# ---- Broken inputs: exit 1, one line naming the file and the problem -------
expect "encode: not an image" 1 "^rastool: text.ras: not a PNG, PNM or PAM image$" -- "$rastool" encode text.ras x.ras
expect "encode: a raster file" 1 "^rastool: .*rings.ras: is a Sun raster file already" -- "$rastool" encode "$sample" x.ras
printf 'P6\n4 4\n255\nabc' >short.ppm
expect "encode: data cut" 1 "^rastool: short.ppm: image data end early$" -- "$rastool" encode short.ppm x.ras

# ---- Encode: automatic depth, standard input, quantising --------------------
depth_of() { "$rastool" info --json "$1" | grep -o '"bitsPerPixel": [0-9]*' | grep -o '[0-9]*$'; }
colours_of() { "$im" "$1" -format '%k' info:; }
# "depth map-type map-length" of a raster file, as stored.
layout_of() {
  "$rastool" info --json "$1" | sed -E 's/.*"bitsPerPixel": ([0-9]+).*"mapType": ([0-9]+), "mapLength": ([0-9]+).*/\1 \2 \3/' | sed -n 2p
}
printf 'P3\n3 1\n255\n255 0 0 0 255 0 0 0 255\n' >three.ppm
printf 'P3\n2 1\n255\n255 0 0 0 0 255\n' >redblue.ppm
printf 'P1\n3 2\n0 0 0 0 0 0\n' >white.pbm
printf 'P3\n2 1\n255\n0 0 0 255 255 255\n' >bw.ppm
"$im" -size 40x30 gradient:red-blue \( -size 30x40 gradient:black-lime -rotate 90 \) \
  -compose plus -composite -depth 8 rich.ppm
# Without --depth: 1 bit (no colour map) only for black and white, 8 bits up
# to 256 colours, else 24. 4 bits and a 1-bit map only when asked for.
while read -r input want options; do
  # shellcheck disable=SC2086
  "$rastool" encode $options "$input" layout.ras && have=$(layout_of layout.ras) \
    && [ "$have" = "${want//_/ }" ] && ok || bad "encode $options $input: have '$have', want '${want//_/ }'"
done <<'EOT'
bw.pbm      1_0_0
bw.ppm      1_0_0
white.pbm   1_0_0
redblue.ppm 8_1_6
three.ppm   8_1_9
grey.pgm    8_1_18
ref.ppm     8_1_765
rich.ppm    24_0_0
three.ppm   4_1_9     --depth 4
redblue.ppm 1_1_6     --depth 1
bw.pbm      8_1_6     --depth 8
rich.ppm    1_0_0     --depth 1 --rle
EOT
"$rastool" encode - auto1.ras <bw.pbm && [ "$(depth_of auto1.ras)" = 1 ] && ok || bad "black and white from stdin: depth 1"
for depth in 4 8; do
  "$rastool" encode --depth "$depth" rich.ppm q$depth.ras && "$rastool" decode q$depth.ras q$depth.ppm \
    && [ "$(colours_of q$depth.ppm)" -le $((1 << depth)) ] && [ "$(colours_of q$depth.ppm)" -gt 2 ] \
    && ok || bad "quantise to $depth bits"
done
"$rastool" encode --depth 1 --rle rich.ppm q1.ras && "$rastool" decode q1.ras q1.pgm \
  && [ "$(colours_of q1.pgm)" = 2 ] && ok || bad "dither to 1 bit"
# Dithering keeps the mean brightness of a mid grey: about half the pixels.
printf 'P2\n64 64\n255\n' >mid.pgm
for _ in $(seq 4096); do printf '128 '; done >>mid.pgm
"$rastool" encode --depth 1 mid.pgm mid.ras && "$rastool" decode mid.ras mid.out.pgm
mean=$("$im" mid.out.pgm -format '%[fx:int(mean*100)]' info:)
[ "$mean" -ge 45 ] && [ "$mean" -le 55 ] && ok || bad "dithered mid grey has mean $mean%"


# ---- Encode: inputs and depths, pixel for pixel -------------------------------
python3 "$fixtures" write || bad "encode_fixtures.py write"
# rgb_of FILE: the pixels of an image rastool reads, "R G B R G B ...",
# through a 24-bit raster file.
rgb_of() {
  local ras=$1
  if [ "${1##*.}" != ras ]; then
    ras=$1.rgb.ras
    "$rastool" encode --depth 24 "$1" "$ras" 2>err.txt || return 1
  fi
  "$rastool" decode -f ppm "$ras" "$1.rgb.ppm" \
    && tail -c $(($(wc -c <"$1.rgb.ppm") - $(head -n 3 "$1.rgb.ppm" | wc -c))) "$1.rgb.ppm" | od -An -v -tu1 | xargs
}
# Raw P4, P5 and P6 files of odd widths, at every depth that holds their
# pixels as they are: the file's pixels are the input's, and the file is the
# one the same pixels make through a PPM (fill bits and bytes zero).
while IFS='|' read -r name depths; do
  for depth in $depths; do
    opts=()
    [ "$depth" != 0 ] && opts=(--depth "$depth")
    "$rastool" encode "${opts[@]}" "$name.pnm" raw.ras 2>err.txt && "$rastool" decode -f ppm raw.ras raw.ppm \
      && cmp -s raw.ppm "$name.want.ppm" && ok || bad "$name at depth $depth: pixels differ $(cat err.txt)"
    "$rastool" encode "${opts[@]}" "$name.want.ppm" raw-from-ppm.ras && cmp -s raw.ras raw-from-ppm.ras && ok \
      || bad "$name at depth $depth: not the file its pixels make through a PPM"
  done
done <raw.txt
# Samples as each format gives them (two pixels a file): maxval other than
# 255 scaled and rounded, 16-bit samples most significant byte first,
# samples above maxval refused (as netpbm refuses them), PAM's alpha
# dropped.
while IFS='|' read -r name header body want; do
  printf "$header$body" >"$name"
  have=$(rgb_of "$name")
  if [[ $want == refused:* ]]; then
    [ -z "$have" ] && grep -qF "$name: ${want#refused: }" err.txt && ok \
      || bad "samples of $name: '$have $(cat err.txt)', want '$want'"
  else
    [ "$have" = "$want" ] && ok || bad "samples of $name: '$have $(cat err.txt)', want '$want'"
  fi
done <<'EOT'
maxval-15.pgm|P5\n2 1\n15\n|\007\017|119 119 119 255 255 255
maxval-1000.pgm|P2\n2 1\n1000\n|499 3\n|127 127 127 1 1 1
maxval-1.pgm|P2\n2 1\n1\n|1 0\n|255 255 255 0 0 0
maxval-7.ppm|P6\n2 1\n7\n|\001\002\003\004\005\006|36 73 109 146 182 219
16-bit.pgm|P5\n2 1\n65535\n|\200\000\000\377|128 128 128 1 1 1
16-bit.ppm|P6\n2 1\n1023\n|\003\377\000\000\002\000\000\144\003\350\000\007|255 0 128 25 249 2
above-maxval.pgm|P2\n2 1\n100\n|150 40\n|refused: sample 150 is above the maxval 100
above-maxval-raw.pgm|P5\n2 1\n200\n|\372\143|refused: sample 250 is above the maxval 200
rgb-alpha.pam|P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n|\012\024\036\000\310\144\062\377|10 20 30 200 100 50
grey-alpha.pam|P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n|\115\000\372\011|77 77 77 250 250 250
bw.pam|P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n|\000\001|0 0 0 255 255 255
16-bit.pam|P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 65535\nTUPLTYPE RGB\nENDHDR\n|\377\377\000\000\200\000\000\377\001\001\377\000|255 0 128 1 1 254
EOT

# A PNG of several bands (a 700 x 400 24-bit image, noise over gradients,
# so that every filter is used): read here (chunk CRCs, zlib's check, the
# filters undone), by ImageMagick and by rastool, each time the same pixels;
# read back at the default depth for so many colours, 24 bits.
"$rastool" encode noisy.ppm noisy.ras && "$rastool" decode noisy.ras noisy.png \
  && problem=$(python3 "$fixtures" png noisy.png noisy.ppm) && ok || bad "noisy PNG: $problem"
cmp -s <(pixels noisy.png) <(pixels noisy.ppm) && ok || bad "noisy PNG: ImageMagick reads other pixels"
"$rastool" encode noisy.png noisy.back.ras && [ "$(depth_of noisy.back.ras)" = 24 ] \
  && "$rastool" decode -f ppm noisy.back.ras - | cmp -s - noisy.ppm && ok || bad "noisy PNG read back by rastool"

# Depths chosen for PNG inputs, as for PNM ones; and inputs whose pixels
# must come out exactly: two colours darker first at 1 bit (the lighter
# takes index 0), 256 colours (8 bits) and 257 (24 bits), from PPM and PNG.
"$im" bw.pbm bw.png && "$im" three.ppm three.png && "$im" rich.ppm rich.png
{ printf 'P3\n256 2\n255\n'; for i in $(seq 0 511); do echo "$((i % 256)) $((i % 256 * 7 % 256)) 3"; done; } >c256.ppm
{ printf 'P3\n257 1\n255\n'; for i in $(seq 0 256); do echo "$((i % 256)) $((i / 256 * 9)) 5"; done; } >c257.ppm
printf 'P3\n3 1\n255\n10 20 30 250 240 230 10 20 30\n' >dark-first.ppm
"$im" c256.ppm c256.png && "$im" c257.ppm c257.png && "$im" dark-first.ppm dark-first.png
while read -r input want options; do
  # shellcheck disable=SC2086
  "$rastool" encode $options "$input" exact.ras && have=$(layout_of exact.ras) && [ "$have" = "${want//_/ }" ] \
    && file=$(rgb_of exact.ras) && image=$(rgb_of "$input") && [ -n "$file" ] && [ "$file" = "$image" ] && ok \
    || bad "encode $options $input: '$have', want '${want//_/ }' and the same pixels"
done <<'EOT'
bw.png         1_0_0
three.png      8_1_9
rich.png       24_0_0
c256.ppm       8_1_768
c256.png       8_1_768
c257.ppm       24_0_0
c257.png       24_0_0
dark-first.ppm 1_1_6   --depth 1
dark-first.png 1_1_6   --depth 1
EOT
"$rastool" encode --depth 1 dark-first.ppm dark.ras && "$rastool" info --map dark.ras | grep -qx "  map   0: #faf0e6" \
  && ok || bad "two colours at 1 bit: the lighter is not index 0"
# Quantising keeps a rich image close: mean error under 3 % at 8 bits (it
# is about 1.6 %), under 12 % at 4 (about 7 %).
for entry in 8:0.03 4:0.12; do
  depth=${entry%:*} bound=${entry#*:}
  "$rastool" encode --depth $depth rich.ppm q.ras && "$rastool" decode q.ras q.ppm
  error=$("${im/convert/compare}" -metric MAE rich.ppm q.ppm null: 2>&1 | sed -E 's/.*\((.*)\)/\1/')
  python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < float(sys.argv[2]) else 1)" "$error" "$bound" 2>/dev/null && ok \
    || bad "quantised to $depth bits: mean error $error, want below $bound"
done
# Dithering: a grey ramp gives the same pixels as Floyd-Steinberg in Python.
"$rastool" encode --depth 1 ramp.pgm ramp.ras && "$rastool" decode ramp.ras ramp.out.pgm \
  && cmp -s ramp.out.pgm ramp.want.pgm && ok || bad "dithered ramp differs from Floyd-Steinberg"

# ---- -v ------------------------------------------------------------------------
expect "-v says what encode chose" 0 "" -- "$rastool" encode -v ref.ppm o10.ras
grep -q "^rastool: ref.ppm: 8 bits per pixel (chosen), 255 colours (the image's own), plain (type 1)$" err.txt \
  && ok || bad "-v: $(cat err.txt)"
"$rastool" encode -v -d 4 ref.ppm o11.ras 2>err.txt
grep -q "4 bits per pixel (asked for), 16 colours (quantised with" err.txt && ok || bad "-v quantised: $(cat err.txt)"

# ---- Zero-sized images: refused, nothing written --------------------------------
printf 'P6\n0 4\n255\n' >zero-width.ppm
printf 'P5\n4 0\n255\n' >zero-height.pgm
printf 'P7\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n' >no-width.pam
for input in zero-width.ppm zero-height.pgm no-width.pam; do
  rm -f zero.ras
  expect "encode $input" 1 "^rastool: $input: image has no pixels$" -- "$rastool" encode "$input" zero.ras
  [ ! -e zero.ras ] && ok || bad "encode $input wrote a file"
done

# ---- Short of memory: said so ---------------------------------------------------
# An 8192 x 8192 PBM (8 MiB) made 8 bits a pixel (64 MiB) under ulimit -v
# 40 MB, where one can be set (not under the sanitizers).
if (ulimit -v 40960 && "$rastool" --version) >/dev/null 2>&1; then
  python3 -c 'import sys; sys.stdout.buffer.write(b"P4\n8192 8192\n" + b"\x55" * (1024 * 8192))' >big.pbm
  rm -f big.ras
  (ulimit -v 40960 && "$rastool" encode -d 8 big.pbm big.ras) 2>err.txt
  [ $? = 1 ] && [ "$(cat err.txt)" = "rastool: big.pbm: not enough memory for the image" ] \
    && [ ! -e big.ras ] && ok || bad "encode short of memory: $(cat err.txt)"
else
  echo "encode: no memory limit for this build: the shortage of memory not tried"
fi

summary rastool_encode
