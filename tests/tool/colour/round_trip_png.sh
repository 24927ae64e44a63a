#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# encode puts an image's own colours into the palette like next to like, so
# that an indexed PNG made of its file compresses as one made of the
# original does: the README's round trip of the sample (decode to PPM,
# encode, decode to PNG) gives a PNG at most a tenth larger than the direct
# decode (in order of first appearance it was 3.4 times as large), and
# greys met in any order get a palette from dark to light.
#   round_trip_png.sh RASTOOL SAMPLE WORK_DIR
set -uo pipefail
rastool=$1
sample=$2
work=$3
. "$(cd "$(dirname "$0")" && pwd)/../checks.sh"
"$rastool" --version | grep -q PNG || { echo "round_trip_png: SKIP: no PNG in this build"; exit 77; }
rm -rf "$work" && mkdir -p "$work" || exit 1

"$rastool" decode -q "$sample" "$work/direct.png" || exit 1
"$rastool" decode -q -f ppm "$sample" - | "$rastool" encode -q - - | "$rastool" decode -q -f png - - \
  >"$work/round.png" || exit 1
direct=$(stat -c %s "$work/direct.png")
round=$(stat -c %s "$work/round.png")
[ $((round * 10)) -le $((direct * 11)) ] && ok ||
  bad "the round trip's PNG has $round bytes, want at most $((direct * 11 / 10)) (the direct one has $direct)"

# Six greys, first met light, dark, middling: the map goes dark to light.
printf 'P5\n6 2\n255\n\200\000\377\100\300\040\040\300\100\377\000\200' >"$work/greys.pgm"
"$rastool" encode -q "$work/greys.pgm" "$work/greys.ras" || exit 1
map=$("$rastool" info --map "$work/greys.ras" | sed -n 's/^  map *[0-9]*: #//p' | tr '\n' ' ')
[ "$map" = "000000 202020 404040 808080 c0c0c0 ffffff " ] && ok || bad "the greys' map is $map"
summary round_trip_png
