#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# decode: a failure line naming the file and the problem for each kind of
# broken input; each output format (PBM, PGM, PPM, PNM, PAM, PNG), its
# header and its pixels as ImageMagick and netpbm read them; an unknown
# image type read with a warning; images of no pixels refused, nothing
# written.
#
#   decode.sh RASTOOL WORKDIR SAMPLE
set -uo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../checks.sh"
in_fresh_folder "$@"
# The pixel comparisons below go through ImageMagick: without it they would
# compare nothing.
if [ -z "$im" ]; then
  echo "decode: ImageMagick (convert-im6) is missing; scripts/setup all installs it"
  exit 1
fi

# ---- Broken inputs: exit 1, one line naming the file and the problem -------
printf 'hello, this is no image at all\n' >text.ras
: >empty.ras
head -c 31 "$sample" >short-header.ras
head -c 500 "$sample" >short-map.ras
head -c 5000 "$sample" >short-pixels.ras
{ ras 4 2 16 1 0 0; head -c 16 /dev/zero; } >depth16.ras
{ ras 4 2 7 1 0 0; head -c 16 /dev/zero; } >depth7.ras
{ ras 8 4 8 2 0 0; printf '\200\007\001'; } >short-rle.ras
head -c 29 "$sample" >tiny.ras
expect "decode: missing file" 1 "^rastool: missing.ras: No such file or directory$" -- "$rastool" decode missing.ras x.ppm
expect "decode: not raster" 1 "^rastool: text.ras: not a Sun raster file$" -- "$rastool" decode text.ras x.ppm
expect "decode: empty" 1 "^rastool: empty.ras: empty file$" -- "$rastool" decode empty.ras x.ppm
expect "decode: 29 bytes" 1 "^rastool: tiny.ras: too short to be a Sun raster file$" -- "$rastool" decode tiny.ras x.ppm
expect "header cut at 31 bytes" 1 "^rastool: short-header.ras: file ends inside the header$" -- "$rastool" decode short-header.ras x.ppm
expect "colour map cut" 1 "^rastool: short-map.ras: file ends inside the colour map$" -- "$rastool" decode short-map.ras x.ppm
expect "pixel data cut" 1 "^rastool: short-pixels.ras: file ends inside the pixel data \(row 33 of 96\)$" -- "$rastool" decode short-pixels.ras x.ppm
expect "byte-run data cut" 1 "^rastool: short-rle.ras: byte-run data end inside the pixel data \(row 2 of 4\)$" -- "$rastool" decode short-rle.ras x.ppm
expect "depth 16" 1 "^rastool: depth16.ras: unsupported depth 16$" -- "$rastool" decode depth16.ras x.ppm
expect "depth 7" 1 "^rastool: depth7.ras: unsupported depth 7$" -- "$rastool" decode depth7.ras x.ppm

# ---- Each output format -----------------------------------------------------
# A 1-bit black and white image, an 8-bit grey one and the sample's colour
# palette: each format's header, and the pixels as ImageMagick reads them.
printf 'P1\n5 2\n1 0 1 0 1\n0 1 1 0 0\n' >bw.pbm
"$rastool" encode bw.pbm bw.ras
printf 'P2\n3 2\n255\n0 128 255\n7 8 9\n' >grey.pgm
"$rastool" encode --depth 8 grey.pgm grey.ras
pixels() { "$im" "$1" -depth 8 -format '%wx%h\n' -write info:- rgb:- 2>/dev/null; }
"$rastool" decode "$sample" ref.ppm
magic() { head -c 2 "$1"; }
check_format() {  # NAME RAS OUT WANT-MAGIC REFERENCE
  if ! "$rastool" decode "$2" "$3"; then bad "$1: decode failed"; return; fi
  [ "$(magic "$3")" = "$4" ] || { bad "$1: magic $(magic "$3"), want $4"; return; }
  cmp -s <(pixels "$5") <(pixels "$3") && ok || bad "$1: pixels differ from $5"
}
check_format "bw to pbm" bw.ras bw.pbm.out.pbm P4 bw.pbm
check_format "bw to pnm" bw.ras bw.out.pnm P4 bw.pbm
check_format "bw to pam" bw.ras bw.out.pam P7 bw.pbm
check_format "bw to png" bw.ras bw.out.png $'\x89P' bw.pbm
check_format "grey to pgm" grey.ras grey.out.pgm P5 grey.pgm
check_format "grey to pnm" grey.ras grey.out.pnm P5 grey.pgm
check_format "grey to png" grey.ras grey.out.png $'\x89P' grey.pgm
check_format "colour to png" "$sample" colour.png $'\x89P' ref.ppm
check_format "colour to pam" "$sample" colour.pam P7 ref.ppm
check_format "colour to pnm" "$sample" colour.pnm P6 ref.ppm
# PAM headers, literally, and read by netpbm (which, unlike ImageMagick,
# refuses a DEPTH that is not its tuple type's).
"$rastool" decode grey.ras grey.out.pam
while IFS='|' read -r file header; do
  want=$(printf "$header")
  [ "$(head -c ${#want} "$file")" = "$want" ] && pamtopnm <"$file" >/dev/null 2>&1 && ok \
    || bad "PAM header of $file: $(head -c ${#want} "$file" | tr '\n' ' ')"
done <<'EOT'
bw.out.pam|P7\nWIDTH 5\nHEIGHT 2\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n
grey.out.pam|P7\nWIDTH 3\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n
colour.pam|P7\nWIDTH 128\nHEIGHT 96\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n
EOT
# PNG colour type (IHDR byte 25): 3 indexed for a colour palette, 0 grey.
[ "$(od -An -tu1 -j25 -N1 colour.png | tr -d ' ')" = 3 ] && ok || bad "colour palette image not an indexed PNG"
[ "$(od -An -tu1 -j25 -N1 grey.out.png | tr -d ' ')" = 0 ] && ok || bad "grey image not a grey PNG"
# Colour to PGM and PBM goes through the luminance.
"$rastool" decode "$sample" colour.pgm && [ "$(magic colour.pgm)" = P5 ] && ok || bad "colour to pgm"
"$rastool" decode --format pbm "$sample" - >colour.pbm && [ "$(magic colour.pbm)" = P4 ] && ok \
  || bad "colour to pbm on standard output"
cmp -s <("$rastool" decode --format ppm "$sample" -) ref.ppm && ok || bad "ppm on standard output"

# ---- Read, with a warning ----------------------------------------------------
# An image type the loader reads as plain rows: decode says so, as check
# does, and writes the rows.
{ ras 2 2 8 9 0 0; printf '\001\002\003\004'; } >type9.ras
"$rastool" decode -f pgm type9.ras type9.pgm 2>err.txt \
  && [ "$(cat err.txt)" = "rastool: type9.ras: warning: unknown image type 9 (read as plain rows)" ] \
  && [ "$(tail -c 4 type9.pgm | od -An -tu1 | tr -s ' ')" = " 1 2 3 4" ] && ok \
  || bad "decode of an unknown type: $(cat err.txt)"

# ---- Zero-sized images: refused, nothing written --------------------------------
{ ras 0 4 8 1 0 0; } >zero-width.ras
{ ras 4 0 8 1 0 0; } >zero-height.ras
for input in zero-width.ras zero-height.ras; do
  rm -f zero.pam
  expect "decode $input" 1 "^rastool: $input: image has no pixels$" -- "$rastool" decode "$input" zero.pam
  [ ! -e zero.pam ] && ok || bad "decode $input wrote a file"
done

summary rastool_decode
