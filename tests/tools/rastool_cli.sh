#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# rastool's own behaviour: usage errors, the failure line for broken inputs,
# atomic output, each output format, automatic depth, quantising, --json.
#
#   rastool_cli.sh RASTOOL WORKDIR SAMPLE
set -uo pipefail
. "$(cd "$(dirname "$0")" && pwd)/checks.sh"
rastool=$(realpath "$1")
work=$2
sample=$(realpath "$3")
fixtures=$(cd "$(dirname "$0")" && pwd)/encode_fixtures.py
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
# The pixel comparisons below go through ImageMagick: without it they would
# compare nothing.
if [ -z "$im" ]; then
  echo "rastool_cli: ImageMagick (convert-im6) is missing; scripts/setup all installs it"
  exit 1
fi


# expect NAME STATUS STDERR-PATTERN -- COMMAND...: exit status and, for a
# failure, exactly one line on standard error matching the pattern.
expect() {
  local name=$1 want=$2 pattern=$3
  shift 4
  "$@" >out.txt 2>err.txt
  local have=$?
  if [ "$have" != "$want" ]; then
    bad "$name: exit $have, want $want ($(head -1 err.txt))"; return
  fi
  if [ -n "$pattern" ]; then
    if ! grep -Eq -- "$pattern" err.txt; then
      bad "$name: stderr '$(head -3 err.txt)' does not match '$pattern'"; return
    fi
    if [ "$want" = 1 ] && [ "$(wc -l <err.txt)" != 1 ]; then
      bad "$name: want one line on stderr, have $(wc -l <err.txt)"; return
    fi
    if grep -Eq 'status -?[0-9]+' err.txt; then
      bad "$name: a bare status number on stderr: $(cat err.txt)"; return
    fi
  fi
  ok
}

# A raster header: ras W H DEPTH TYPE MAPTYPE MAPLENGTH (ras_length 0).
be32() { printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255)))"; }
ras() {
  printf '\131\246\152\225'
  be32 "$1"; be32 "$2"; be32 "$3"; be32 0; be32 "$4"; be32 "$5"; be32 "$6"
}

# ---- Usage: exit 2 ----------------------------------------------------------
expect "no arguments" 2 "Usage" -- "$rastool"
expect "unknown command" 2 "unknown command" -- "$rastool" frobnicate x
expect "info without files" 2 "needs at least one file" -- "$rastool" info
expect "decode with one operand" 2 "needs an input and an output" -- "$rastool" decode "$sample"
expect "encode with three operands" 2 "needs an input" -- "$rastool" encode a b c
expect "unsupported --depth" 2 "unsupported --depth 16" -- "$rastool" encode --depth 16 a.ppm b.ras
expect "--depth without value" 2 "needs a value" -- "$rastool" encode a.ppm b.ras --depth
expect "unknown option" 2 "unknown option --bogus" -- "$rastool" decode --bogus "$sample" x.png
expect "option of another command" 2 "unknown option --rle" -- "$rastool" decode --rle "$sample" x.png
expect "unknown output extension" 2 "use --format" -- "$rastool" decode "$sample" out.jpg
expect "stdout without --format" 2 "needs --format" -- "$rastool" decode "$sample" -
expect "unknown --format" 2 "unknown format gif" -- "$rastool" decode --format gif "$sample" -
expect "--help" 0 "" -- "$rastool" --help
grep -q "rastool encode" out.txt && grep -q "Exit status" out.txt && ok || bad "--help text"
expect "--version" 0 "" -- "$rastool" --version
grep -Eq '^rastool [0-9]+\.[0-9]+' out.txt && ok || bad "--version text: $(cat out.txt)"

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
for command in info decode; do
  out=()
  [ "$command" = decode ] && out=(x.ppm)
  expect "$command: missing file" 1 "^rastool: missing.ras: No such file or directory$" -- "$rastool" $command missing.ras "${out[@]}"
  expect "$command: not raster" 1 "^rastool: text.ras: not a Sun raster file$" -- "$rastool" $command text.ras "${out[@]}"
  expect "$command: empty" 1 "^rastool: empty.ras: empty file$" -- "$rastool" $command empty.ras "${out[@]}"
  expect "$command: 29 bytes" 1 "^rastool: tiny.ras: too short to be a Sun raster file$" -- "$rastool" $command tiny.ras "${out[@]}"
done
expect "header cut at 31 bytes" 1 "^rastool: short-header.ras: file ends inside the header$" -- "$rastool" decode short-header.ras x.ppm
expect "colour map cut" 1 "^rastool: short-map.ras: file ends inside the colour map$" -- "$rastool" decode short-map.ras x.ppm
expect "pixel data cut" 1 "^rastool: short-pixels.ras: file ends inside the pixel data \(row 33 of 96\)$" -- "$rastool" decode short-pixels.ras x.ppm
expect "byte-run data cut" 1 "^rastool: short-rle.ras: byte-run data end inside the pixel data \(row 2 of 4\)$" -- "$rastool" decode short-rle.ras x.ppm
expect "depth 16" 1 "^rastool: depth16.ras: unsupported depth 16$" -- "$rastool" decode depth16.ras x.ppm
expect "depth 7" 1 "^rastool: depth7.ras: unsupported depth 7$" -- "$rastool" decode depth7.ras x.ppm
expect "encode: not an image" 1 "^rastool: text.ras: not a PNG, PNM or PAM image$" -- "$rastool" encode text.ras x.ras
expect "encode: a raster file" 1 "^rastool: .*rings.ras: is a Sun raster file already" -- "$rastool" encode "$sample" x.ras
printf 'P6\n4 4\n255\nabc' >short.ppm
expect "encode: data cut" 1 "^rastool: short.ppm: image data end early$" -- "$rastool" encode short.ppm x.ras
expect "info: one bad file of two" 1 "^rastool: text.ras: not a Sun raster file$" -- "$rastool" info "$sample" text.ras
grep -q "128 x 96, 8 bits per pixel" out.txt && ok || bad "info still reports the good file"

# ---- Atomic output ----------------------------------------------------------
for target in keep.png keep.ras; do
  printf 'precious\n' >"$target"
done
"$rastool" decode short-pixels.ras keep.png 2>/dev/null
"$rastool" encode short.ppm keep.ras 2>/dev/null
"$rastool" decode "$sample" missing-dir/x.png 2>/dev/null
[ "$(cat keep.png)" = precious ] && ok || bad "a failed decode replaced the existing output"
[ "$(cat keep.ras)" = precious ] && ok || bad "a failed encode replaced the existing output"
[ -z "$(ls -A | grep '\.tmp')" ] && ok || bad "temporary files left: $(ls -A | grep '\.tmp')"
"$rastool" decode "$sample" keep.png && [ "$(head -c 4 keep.png | od -An -c | tr -d ' ')" = "211PNG" ] \
  && ok || bad "a good decode replaces the existing output"
[ "$(stat -c %a keep.png)" = "$(umask -S >/dev/null; printf '%o' $((0666 & ~0$(umask))))" ] \
  && ok || bad "output mode $(stat -c %a keep.png) is not 0666 less the umask"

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

# ---- Options: getopt_long conventions ---------------------------------------
"$rastool" decode "$sample" ref.ppm
mkdir -p adir
expect "--opt=value" 0 "" -- "$rastool" decode --format=ppm "$sample" o1.out
expect "short option after the files" 0 "" -- "$rastool" decode "$sample" o2.out -f ppm
cmp -s o1.out ref.ppm && cmp -s o2.out ref.ppm && ok || bad "--format=ppm and -f ppm write PPM"
cp "$sample" ./-dash.ras
expect "-- ends the options" 0 "" -- "$rastool" decode -f ppm -- -dash.ras o3.out
expect "a file name is no format" 2 "unknown format .*rings.ras" -- "$rastool" decode -f "$sample" o4.png
expect "a file name is no depth" 2 "unsupported --depth ref.ppm" -- "$rastool" encode -d ref.ppm x.ras
expect "-j 0" 2 "--jobs takes a number from 1 to 1024, not 0" -- "$rastool" decode -o adir -j 0 "$sample"
expect "-j two" 2 "--jobs takes a number" -- "$rastool" decode -o adir --jobs=two "$sample"
# Number options at the ends of their ranges, N and N+1, and a number with
# more behind it.
while read -r option value status pattern; do
  case $option in
    --jobs) args=(-o adir "$sample") ;;
    --png-level) args=("$sample" o6.png) ;;
    --max-pixels) args=(-f pgm "$sample" o6.pgm) ;;
  esac
  expect "$option $value" "$status" "$pattern" -- "$rastool" decode "$option" "$value" "${args[@]}"
done <<'EOT'
--jobs 1 0
--jobs 1024 0
--jobs 1025 2 --jobs takes a number from 1 to 1024, not 1025$
--jobs 2x 2 --jobs takes a number from 1 to 1024, not 2x$
--png-level 0 0
--png-level 9 0
--png-level 10 2 --png-level takes a number from 0 to 9, not 10$
--max-pixels 0 2 --max-pixels takes a number of pixels from 1 up, not 0$
--max-pixels 1 1 128 x 96 pixels is more than --max-pixels 1$
--max-pixels 18446744073709551615 0
--max-pixels 18446744073709551616 2 --max-pixels takes a number of pixels from 1 up, not 18446744073709551616$
EOT
expect "unknown short option" 2 "unknown option -z" -- "$rastool" decode -z "$sample" x.png
expect "short option of another command" 2 "unknown option --depth for decode" -- "$rastool" decode -d 8 "$sample" x.png
expect "options before the command" 2 "a command comes first" -- "$rastool" -q decode "$sample" x.png
for command in info check decode encode; do
  out=()
  [ "$command" = decode ] && out=(x.ppm)
  [ "$command" = encode ] && out=(x.ras)
  expect "$command: a directory" 1 "^rastool: adir: is a directory$" -- "$rastool" $command adir "${out[@]}"
done

# ---- Pipes, both ways -------------------------------------------------------
expect "decode from standard input" 0 "" -- sh -c "'$rastool' decode - o5.ppm <'$sample'"
cmp -s o5.ppm ref.ppm && ok || bad "decode from standard input: pixels"
"$rastool" info - <"$sample" | grep -q "^standard input: 128 x 96" && ok || bad "info -"
"$rastool" encode ref.ppm - | cmp -s - <("$rastool" encode ref.ppm o6.ras && cat o6.ras) && ok \
  || bad "encode to standard output"
"$rastool" encode - - <ref.ppm | "$rastool" decode -f ppm - - | cmp -s - ref.ppm && ok \
  || bad "encode and decode as filters in one pipe"
rm -f in.fifo && mkfifo in.fifo
cat "$sample" >in.fifo &
timeout --foreground 20 "$rastool" decode in.fifo o7.ppm && cmp -s o7.ppm ref.ppm && ok || bad "decode from a FIFO"
cat "$sample" >in.fifo &
timeout --foreground 20 "$rastool" info in.fifo | grep -q "128 x 96" && ok || bad "info on a FIFO"
cat ref.ppm >in.fifo &
timeout --foreground 20 "$rastool" encode in.fifo o8.ras && cmp -s o8.ras o6.ras && ok || bad "encode from a FIFO"
timeout --foreground 20 "$rastool" decode <(cat "$sample") o9.ppm && cmp -s o9.ppm ref.ppm && ok \
  || bad "decode from a process substitution"

# ---- Batches ------------------------------------------------------------------
rm -rf batch && mkdir batch sub
cp "$sample" sub/second.ras
expect "decode batch with one bad file" 1 "^rastool: text.ras: not a Sun raster file$" -- \
  "$rastool" decode -j 2 -o batch -f ppm "$sample" text.ras sub/second.ras
cmp -s batch/rings.ppm ref.ppm && cmp -s batch/second.ppm ref.ppm && [ ! -e batch/text.ppm ] && ok \
  || bad "decode batch outputs: $(ls batch)"
expect "decode batch defaults to png" 0 "" -- "$rastool" decode -o batch "$sample"
[ "$(head -c 4 batch/rings.png | od -An -c | tr -d ' ')" = "211PNG" ] && ok || bad "batch png"
expect "encode batch" 0 "" -- "$rastool" encode --output-dir=batch --rle ref.ppm bw.pbm
[ "$("$rastool" info --json batch/ref.ras | grep -o '"type": [0-9]')" = '"type": 2' ] && [ -s batch/bw.ras ] \
  && ok || bad "encode batch outputs"
cp "$sample" sub/rings.ras
expect "two inputs with one stem" 1 "sub/rings.ras: batch/rings.png is already the output of" -- \
  "$rastool" decode -o batch "$sample" sub/rings.ras
expect "batch into a missing folder" 1 "^rastool: nowhere: No such file or directory$" -- \
  "$rastool" encode -o nowhere ref.ppm
expect "batch of standard input" 2 "not standard input" -- "$rastool" decode -o batch -

# ---- Progress and -v ------------------------------------------------------------
# A batch that takes some seconds (its first input, a FIFO, arrives late),
# run on a terminal (script), shows a progress line; with -q, or with
# standard error not a terminal, it does not.
progress_run() {  # OPTIONS...
  rm -f late.fifo && mkfifo late.fifo
  (sleep 2 && cat "$sample" >late.fifo) &
  script -qec "'$rastool' decode $* -j 1 -o batch -f ppm late.fifo '$sample'" /dev/null
  wait
}
progress_run | grep -aq "decode: [0-9] of 2 files" && ok || bad "no progress line on a terminal"
progress_run -q | grep -aq "of 2 files" && bad "a progress line despite -q" || ok
# A batch of one file counts it in the singular.
rm -f late.fifo && mkfifo late.fifo
(sleep 2 && cat "$sample" >late.fifo) &
script -qec "'$rastool' decode -j 1 -o batch -f ppm late.fifo" /dev/null >out.txt
wait
grep -aq "decode: 0 of 1 file.\[K" out.txt && ok || bad "progress of one file: $(tr -d '\033\r' <out.txt)"
rm -f late.fifo && mkfifo late.fifo
(sleep 2 && cat "$sample" >late.fifo) &
"$rastool" decode -j 1 -o batch -f ppm late.fifo "$sample" 2>err.txt && [ ! -s err.txt ] && ok \
  || bad "a progress line when standard error is no terminal"
wait
expect "-v says what encode chose" 0 "" -- "$rastool" encode -v ref.ppm o10.ras
grep -q "^rastool: ref.ppm: 8 bits per pixel (chosen), 255 colours (the image's own), plain (type 1)$" err.txt \
  && ok || bad "-v: $(cat err.txt)"
"$rastool" encode -v -d 4 ref.ppm o11.ras 2>err.txt
grep -q "4 bits per pixel (asked for), 16 colours (quantised with" err.txt && ok || bad "-v quantised: $(cat err.txt)"

# ---- Zero-sized images: refused both ways, nothing written --------------------
{ ras 0 4 8 1 0 0; } >zero-width.ras
{ ras 4 0 8 1 0 0; } >zero-height.ras
printf 'P6\n0 4\n255\n' >zero-width.ppm
printf 'P5\n4 0\n255\n' >zero-height.pgm
printf 'P7\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n' >no-width.pam
for input in zero-width.ras zero-height.ras; do
  rm -f zero.pam
  expect "decode $input" 1 "^rastool: $input: image has no pixels$" -- "$rastool" decode "$input" zero.pam
  [ ! -e zero.pam ] && ok || bad "decode $input wrote a file"
done
for input in zero-width.ppm zero-height.pgm no-width.pam; do
  rm -f zero.ras
  expect "encode $input" 1 "^rastool: $input: image has no pixels$" -- "$rastool" encode "$input" zero.ras
  [ ! -e zero.ras ] && ok || bad "encode $input wrote a file"
done

# ---- JSON for any file name -----------------------------------------------------
cp "$sample" "$(printf 'bad\377name.ras')"
"$rastool" info --json "$(printf 'bad\377name.ras')" >name.json
python3 -c 'import json; d=json.load(open("name.json", encoding="utf-8")); assert d[0]["file"] == "bad\u00ffname.ras"' \
  && ok || bad "--json with a file name that is not UTF-8: $(cat name.json)"


# ---- check: a table of damaged files, each with its reason ------------------
# rasl W H DEPTH LENGTH TYPE MAPTYPE MAPLENGTH: a header with ras_length.
rasl() {
  printf '\131\246\152\225'
  be32 "$1"; be32 "$2"; be32 "$3"; be32 "$4"; be32 "$5"; be32 "$6"; be32 "$7"
}
zeros() { head -c "$1" /dev/zero; }
grey_map() { for i in 0 1 2; do printf '\000\177\377'; done; }  # 3 colours
{ rasl 4 2 8 8 1 0 0; zeros 8; } >sound.ras
{ rasl 4 2 8 8 1 0 0; zeros 9; } >trailing.ras
{ rasl 4 2 8 8 1 0 0; zeros 10; } >trailing-2.ras
# Counts of one in the words: "1 byte", not "1 bytes".
{ rasl 8 3 1 3 1 0 0; zeros 3; } >one-byte-rows.ras
{ rasl 8 1 1 5 1 0 0; zeros 1; } >one-byte-stored.ras
{ rasl 8 1 1 2 1 0 0; zeros 1; } >one-byte-cut.ras
{ rasl 4 2 8 8 1 0 1; zeros 9; } >one-map-byte.ras
{ rasl 4 2 8 6 1 0 0; zeros 6; } >short-data.ras
{ rasl 4 2 8 9 1 0 0; zeros 8; } >bad-length.ras
{ rasl 4 2 8 8 1 1 8; zeros 8; zeros 8; } >map-not-3.ras
# 1 bit, a map of one colour (3 bytes), pixels all 0; and of two, sound.
{ rasl 16 2 1 4 1 1 3; printf '\310\020\040'; zeros 4; } >one-colour-1bit.ras
{ rasl 16 2 1 4 1 1 6; printf '\310\310\020\020\040\040'; zeros 4; } >two-colour-1bit.ras
{ rasl 4 2 8 8 1 1 771; zeros 771; zeros 8; } >map-long.ras
{ rasl 4 2 8 8 1 1 9; grey_map; printf '\000\001\002\003\000\000\000\000'; } >index-beyond.ras
{ rasl 4 2 8 8 9 0 0; zeros 8; } >unknown-type.ras
{ rasl 4 2 8 8 1 7 0; zeros 8; } >unknown-maptype.ras
{ rasl 65540 2 8 8 1 0 0; zeros 8; } >wide-field.ras
{ rasl 4 2 8 4 2 0 0; printf '\200\011\001\000'; } >rle-past.ras
{ rasl 4 2 8 3 2 0 0; printf '\200\002\001'; } >rle-early.ras
{ rasl 3 2 8 6 1 0 0; zeros 6; } >unpadded.ras
{ rasl 0 2 8 0 1 0 0; } >no-pixels.ras
{ rasl 4 2 16 16 1 0 0; zeros 16; } >depth-16.ras
# Odd widths at each packed depth: rows of a fill byte.
{ rasl 17 2 1 8 1 0 0; zeros 8; } >odd-1.ras
{ rasl 5 2 4 8 1 0 0; zeros 8; } >odd-4.ras
{ rasl 17 3 1 9 1 0 0; zeros 9; } >unpadded-1.ras
{ rasl 4 4 8 9 1 0 0; zeros 9; } >short-row-3.ras
# A stream whose last run lacks its value byte: read as zeros.
{ rasl 4 4 8 6 2 0 0; printf '\001\001\001\001\200\005'; } >rle-cut-in-run.ras
{ rasl 65535 1 1 8192 1 0 0; zeros 8192; } >width-65535.ras
{ rasl 65536 1 1 0 1 0 0; } >width-65536.ras
{ rasl 4 2 8 8 1 1 768; zeros 768; zeros 8; } >map-768.ras
{ rasl 4 2 8 5 0 0 0; zeros 8; } >type-0-length.ras
{ rasl 4 2 8 0 0 0 0; zeros 8; } >type-0-no-length.ras
{ rasl 4 2 8 0 1 0 0; zeros 8; } >type-1-no-length.ras
# Distinct planes: red 10 20, green 30 40, blue 50 60; index 2 is beyond.
{ rasl 4 1 8 4 1 1 6; printf '\012\024\036\050\062\074\001\000\002\001'; } >map-planes.ras
printf '\131\246\152\225' >magic-only.ras
printf 'abcd' >four-bytes.ras
printf 'abc' >three-bytes.ras
# The whole output: each line the file's name and one of the words below,
# in order (';' between lines), or "sound".
while IFS='|' read -r file want; do
  "$rastool" check "$file" >out.txt 2>err.txt
  have=$?
  wanted=$(IFS=';'; for line in ${want:-sound}; do echo "$file: $line"; done)
  [ "$want" = "" ] && status=0 || status=1
  [ $have = $status ] && [ "$(cat out.txt)" = "$wanted" ] && ok \
    || bad "check $file: exit $have, '$(cat out.txt)', want '$wanted'"
done <<'EOT'
sound.ras|
trailing.ras|1 trailing byte after the pixel data
trailing-2.ras|2 trailing bytes after the pixel data
one-byte-rows.ras|rows are not padded to an even length (1 byte each)
one-byte-stored.ras|rows are not padded to an even length (1 byte each);ras_length 5 is not the 1 byte of pixel data stored
one-byte-cut.ras|rows read without fill bytes (1 byte each) although ras_length 2 counts padded rows: a padded file cut short by 1 byte would read as shifted rows (--partial reads it as cut)
one-map-byte.ras|1 colour-map byte with map type 0 (not read as colours)
short-data.ras|file ends inside the pixel data (row 2 of 2)
bad-length.ras|ras_length 9 is not the 8 bytes of pixel data stored
map-not-3.ras|colour map length 8 is no multiple of 3
map-long.ras|colour map of 771 bytes is over 768 (256 colours)
index-beyond.ras|pixel index 3 is beyond the 3-colour map (row 1 of 2, 1 pixel in all, shown black)
one-colour-1bit.ras|1-bit image with a colour map of fewer than 2 colours (common readers refuse it)
two-colour-1bit.ras|
unknown-type.ras|unknown image type 9 (read as plain rows)
unknown-maptype.ras|unknown colour-map type 7 (its bytes are passed over)
wide-field.ras|ras_width 65540 is above 16 bits (read as 4)
rle-past.ras|byte-run data run past the end of the image
rle-early.ras|byte-run data end inside the pixel data (row 1 of 2)
unpadded.ras|rows are not padded to an even length (3 bytes each)
no-pixels.ras|image has no pixels
depth-16.ras|unsupported depth 16
text.ras|not a Sun raster file
odd-1.ras|
odd-4.ras|
unpadded-1.ras|rows are not padded to an even length (3 bytes each)
short-row-3.ras|file ends inside the pixel data (row 3 of 4)
rle-cut-in-run.ras|byte-run data end inside the pixel data (row 3 of 4)
width-65535.ras|
width-65536.ras|ras_width 65536 is above 16 bits (read as 0);image has no pixels
map-768.ras|
type-0-length.ras|ras_length 5 is not the 8 bytes of pixel data stored
type-0-no-length.ras|
type-1-no-length.ras|ras_length 0 is not the 8 bytes of pixel data stored
map-planes.ras|pixel index 2 is beyond the 2-colour map (row 1 of 1, 1 pixel in all, shown black)
magic-only.ras|too short to be a Sun raster file
four-bytes.ras|not a Sun raster file
three-bytes.ras|too short to be a Sun raster file
EOT
"$rastool" info --map map-planes.ras | grep -A2 "^  map   0" >out.txt
[ "$(cat out.txt)" = "$(printf '  map   0: #0a1e32\n  map   1: #14283c')" ] && ok \
  || bad "info --map with distinct planes: $(cat out.txt)"
"$rastool" check --json sound.ras trailing.ras >check.json
python3 -c 'import json; d=json.load(open("check.json")); assert d[0]["sound"] and not d[1]["sound"] and d[1]["problems"] == ["1 trailing byte after the pixel data"]' \
  && ok || bad "check --json: $(cat check.json)"
expect "check: usage" 2 "check needs at least one file" -- "$rastool" check
# info's first line: one bit in the singular, the module's in-memory size
# (rows in 4-byte words: 28 bytes) named apart from the 14 the file stores.
{ rasl 13 7 1 14 1 0 0; zeros 14; } >one-bit.ras
"$rastool" info one-bit.ras | head -n 1 >out.txt
[ "$(cat out.txt)" = "one-bit.ras: 13 x 7, 1 bit per pixel, 28 bytes in memory (rows in 4-byte words), compression None" ] \
  && ok || bad "info one-bit.ras: $(cat out.txt)"
"$rastool" info wide-field.ras | grep -q "warning: ras_width 65540 is above 16 bits (read as 4)" && ok \
  || bad "info warns of a field above 16 bits"
"$rastool" info --map index-beyond.ras | grep -q "map   2: #ffffff" && ok || bad "info --map: $("$rastool" info --map index-beyond.ras)"

# ---- --json -------------------------------------------------------------
"$rastool" info --json "$sample" text.ras >info.json 2>/dev/null
[ $? = 1 ] && ok || bad "--json with a bad file exits 1"
grep -q '"width": 128, "height": 96, "bitsPerPixel": 8' info.json && grep -q '"compression": "None"' info.json \
  && grep -q '"file": "text.ras", "error": "not a Sun raster file"' info.json \
  && [ "$(head -c 1 info.json)" = "[" ] && [ "$(tail -n 1 info.json)" = "]" ] && ok || bad "--json output: $(cat info.json)"
if command -v python3 >/dev/null; then
  python3 -c 'import json,sys; d=json.load(open("info.json")); assert len(d)==2' && ok || bad "--json is not JSON"
fi

summary rastool_cli
