#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# rastool.exe under wine, through rasflt.dll and hostkern.dll beside it:
# decodes the sample, encodes it back at each depth and type, and checks the
# pixels; PNG both ways (stb_image and the zlib writer) for indexed, grey,
# 1-bit and RGB images; wildcards on the command line.
#
#   wine_rastool.sh RASTOOL.EXE SAMPLE WORKDIR
set -uo pipefail
. "$(cd "$(dirname "$0")" && pwd)/checks.sh"
exe=$(realpath "$1")
sample=$(realpath "$2")
work=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
cp "$sample" sample.ras
run() { wine "$exe" "$@"; }
# holds COMMAND...: one check, named by its command.
holds() { if "$@"; then ok; else bad "$*"; fi; }

run decode sample.ras sample.ppm
holds test "$(head -n 3 sample.ppm | tr '\n' ' ')" = "P6 128 96 255 "
holds test "$(wc -c <sample.ppm)" = $((14 + 128 * 96 * 3))
if [ -z "$im" ]; then
  echo "wine_rastool: ImageMagick (convert-im6) is missing; scripts/setup all installs it"
  exit 1
fi
holds cmp -s <("$im" ras:sample.ras -depth 8 rgb:-) <("$im" sample.ppm -depth 8 rgb:-)
for depth in 8 24 32; do
  for rle in "" --rle; do
    run encode --depth $depth $rle sample.ppm back.ras
    run decode back.ras back.ppm
    holds cmp -s sample.ppm back.ppm
  done
done
run decode sample.ras sample.pam
holds grep -aq "TUPLTYPE RGB" sample.pam
# Quantising and dithering with the built-in quantiser.
for depth in 1 4; do
  run encode --depth $depth sample.ppm q.ras
  holds test "$?" = 0
  run decode q.ras q.pgm
  holds test "$(head -c 2 q.pgm)" = P5
done
# PNG both ways: indexed (the sample), RGB (24 bits), grey and 1-bit; each
# PNG read back by this build and by ImageMagick.
run encode --depth 24 sample.ppm rgb.ras
printf 'P2\n3 2\n255\n0 128 255\n7 8 9\n' >grey.pgm
run encode --depth 8 grey.pgm grey.ras
printf 'P1\n5 2\n1 0 1 0 1\n0 1 1 0 0\n' >bw.pbm
run encode bw.pbm bw.ras
for pair in sample:sample.ppm rgb:sample.ppm grey:grey.pgm bw:bw.pbm; do
  stem=${pair%%:*} ref=${pair#*:}
  run decode $stem.ras $stem.png
  holds test "$(head -c 4 $stem.png | od -An -c | tr -d ' ')" = "211PNG"
  run encode --depth 24 $stem.png $stem.back.ras
  run decode $stem.back.ras $stem.back.ppm
  run decode $stem.ras $stem.ppm
  holds cmp -s <("$im" $stem.ppm -depth 8 rgb:-) <("$im" $stem.back.ppm -depth 8 rgb:-)
  holds cmp -s <("$im" $stem.png -depth 8 rgb:-) <("$im" "$ref" -depth 8 rgb:-)
done
# PNG colour types (IHDR byte 25): 3 indexed, 2 RGB, 0 grey and 1-bit.
holds test "$(od -An -tu1 -j25 -N1 sample.png | tr -d ' ')" = 3
holds test "$(od -An -tu1 -j25 -N1 rgb.png | tr -d ' ')" = 2
holds test "$(od -An -tu1 -j25 -N1 grey.png | tr -d ' ')" = 0
holds test "$(od -An -tu1 -j24 -N2 bw.png | tr -d ' ')" = 10
# Wildcards are expanded by the program itself.
holds test "$(run info '*.back.ras' | grep -c 'bits per pixel')" = 4
# Atomic output and a failure line.
printf 'precious\n' >keep.ras
printf 'P6\n4 4\n255\nabc' >short.ppm
run encode short.ppm keep.ras 2>err.txt
holds test "$?" = 1
holds grep -q "image data end early" err.txt
holds test "$(cat keep.ras)" = precious
# An output that is the input under another spelling of its name: told by
# the volume serial number and file index, refused, the file unchanged.
cp sample.ppm self.ppm
run encode self.ppm .\\SELF.PPM 2>err.txt
holds test "$?" = 1
holds grep -q "is the input file" err.txt
holds cmp -s self.ppm sample.ppm
run --help | grep -q "^Usage: rastool"
holds test "$?" = 0
summary wine_rastool
