#!/usr/bin/env bash
# Interoperability of rastool with netpbm (pnmtorast, rasttopnm) and
# ImageMagick (convert), both run as black boxes.
#
#   interop.sh RASTOOL WORKDIR
#
# 1. Files the peers write (every depth and type each can produce, odd
#    widths, with and without colour maps) decode through rastool to the same
#    pixels as the image they were made from, and as the peer's own decoder
#    gives.
# 2. Files rastool writes (1, 4, 8, 24 and 32 bits, types 1 and 2, odd
#    widths) decode in each peer to the input pixels.
#
# Where a peer gets a variant wrong, the case names the defect and expects
# the peer to differ; rastool follows the format. A case that a peer cannot
# produce at all is listed in the notes at the end of this file.
set -uo pipefail
rastool=$(realpath "$1")
work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

im=$(command -v convert-im6.q16 || command -v convert-im6 || true)
for tool in pnmtorast rasttopnm "$im"; do
  if [ -z "$tool" ] || ! command -v "$tool" >/dev/null; then
    echo "interop: netpbm and ImageMagick are needed (scripts/setup all)"; exit 1
  fi
done

passed=0 failed=0 known=0

# Pixels of any image the peers read as PNG or PNM: "WxH" then raw RGB bytes.
pixels() {
  "$im" "$1" -depth 8 -format '%wx%h\n' -write info:- rgb:- 2>/dev/null
}

# verdict NAME AGREES [DEFECT]: counts one case. With DEFECT the peer is
# known to get this case wrong: a difference is counted as that known defect
# (INTEROP_VERBOSE=1 reports the cases where the input did not show it).
verdict() {
  local name=$1 agrees=$2 defect=${3:-}
  if [ "$agrees" = yes ]; then
    if [ -n "$defect" ] && [ -n "${INTEROP_VERBOSE:-}" ]; then
      echo "note  $name: known peer defect '$defect' did not show"
    fi
    passed=$((passed + 1))
  elif [ -n "$defect" ]; then
    echo "known $name: $defect"
    known=$((known + 1))
  else
    echo "FAIL  $name"
    failed=$((failed + 1))
  fi
}

# same NAME EXPECTED ACTUAL [DEFECT]: the two images hold the same pixels.
same() {
  local agrees=no
  if [ -s "$3" ] && cmp -s <(pixels "$2") <(pixels "$3"); then agrees=yes; fi
  verdict "$1: pixels of $3 = $2" "$agrees" "${4:-}"
}

# ---- Inputs, odd widths ---------------------------------------------------
# bw: 9 x 5 black and white; grey: 7 x 5, 7 grey levels; two: 9 x 5, two
# colours; few: 7 x 5, 4 colours; many: 13 x 7, 91 colours; big: 19 x 17,
# 289 colours.
printf 'P1\n9 5\n1 0 1 0 1 0 1 0 1\n0 1 1 0 0 1 1 0 0\n1 1 1 1 0 0 0 0 1\n0 0 0 0 0 0 0 0 0\n1 1 1 1 1 1 1 1 1\n' >bw.pbm
"$im" -size 7x5 gradient:black-white -depth 8 grey.pgm
"$im" -size 9x5 xc:red -fill blue -draw 'point 1,1' -depth 8 two.ppm
"$im" -size 7x5 xc:red -fill blue -draw 'point 1,1' -fill lime -draw 'point 3,2' \
  -fill '#123456' -draw 'point 6,4' -depth 8 few.ppm
"$im" -size 13x7 gradient:red-blue -fill '#808080' -draw 'point 5,3' -depth 8 many.ppm
"$im" -size 19x17 gradient:red-blue \( -size 17x19 gradient:black-lime -rotate 90 \) \
  -compose plus -composite -depth 8 big.ppm

# ---- 1. Peers write, rastool decodes --------------------------------------
# netpbm: PBM gives 1 bit without a colour map, PGM and PPM of up to 256
# colours 8 bits with a map, more colours 24 bits (always type 1: pnmtorast
# does not byte-encode 24-bit images). -standard is type 1, -rle type 2.
for input in bw.pbm grey.pgm two.ppm few.ppm many.ppm big.ppm; do
  for mode in standard rle; do
    base=netpbm-${input%.*}-$mode
    pnmtorast -$mode "$input" >"$base.ras" 2>/dev/null
    "$rastool" decode "$base.ras" "$base.rastool.ppm" || true
    rasttopnm "$base.ras" >"$base.peer.pnm" 2>/dev/null
    # pnmtorast writes the last partial byte of each 1-bit row as 0.
    defect=""
    [ "$input" = bw.pbm ] && defect="pnmtorast leaves out the pixels in a 1-bit row's last partial byte"
    same "$base: rastool decode = input" "$input" "$base.rastool.ppm" "$defect"
    same "$base: rastool decode = rasttopnm" "$base.peer.pnm" "$base.rastool.ppm"
  done
done

# ImageMagick: 24 bits type 3 (red-green-blue) by default, 32 bits type 3
# with alpha in the pad byte, 8 bits type 1 with a map of the colours used
# for -type palette. It writes no type 2 and no 1- or 4-bit file.
for input in bw.pbm few.ppm big.ppm; do
  for variant in rgb24 argb32 palette; do
    case $variant in
      rgb24) opts=() ;;
      argb32) opts=(-alpha on) ;;
      palette) opts=(-type palette) ;;
    esac
    [ "$variant" = palette ] && [ "$input" = big.ppm ] && continue
    base=im-${input%.*}-$variant
    "$im" "$input" "${opts[@]}" "ras:$base.ras"
    "$rastool" decode "$base.ras" "$base.rastool.png" || true
    "$im" "ras:$base.ras" -alpha off "$base.peer.ppm" 2>/dev/null
    same "$base: rastool decode = input" "$input" "$base.rastool.png"
    same "$base: rastool decode = convert" "$base.peer.ppm" "$base.rastool.png"
  done
done

# ---- 2. rastool writes, peers decode --------------------------------------
# Each input at each depth that holds its colours, types 1 and 2, decoded by
# each peer as written and once more with ras_length set to the bytes the
# file stores after its colour map: the peers read the pixel data by
# ras_length (see the notes), and the second look shows that they read the
# rows themselves right.
#
# Set ras_length (header bytes 16 to 19) of $1 to its stored data bytes.
stored_length() {
  local size maplength n
  size=$(wc -c <"$1")
  maplength=$((0x$(od -An -tx1 -j30 -N2 "$1" | tr -d ' \n')))
  n=$((size - 32 - maplength))
  cp "$1" "$2"
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((n >> 24 & 255)) $((n >> 16 & 255)) \
    $((n >> 8 & 255)) $((n & 255)))" | dd of="$2" bs=1 seek=16 conv=notrunc 2>/dev/null
}

# The known defect PEER shows on a file of DEPTH, TYPE and WIDTH, as
# written (LENGTH=written) or with ras_length set to the stored bytes.
defect() {
  local peer=$1 depth=$2 type=$3 width=$4 length=$5 row
  row=$(( depth == 1 ? (width + 7) / 8 : depth * width / 8 ))
  if [ "$peer" = netpbm ]; then
    if [ "$length" = written ] && [ "$type" = 2 ]; then
      echo "rasttopnm takes ras_length of a type-2 file as the encoded length"; return
    fi
  else
    if [ "$length" = written ] && { [ "$depth" = 1 ] || [ $((row % 2)) = 1 ]; }; then
      echo "convert reads only ras_length bytes of pixel data, without the row fill bytes"; return
    fi
    if [ "$depth" = 1 ]; then
      echo "convert looks up 1-bit pixels in the colour map the wrong way round"; return
    fi
    if [ "$type" = 2 ] && [ "$depth" -ge 24 ]; then
      echo "convert reads 24- and 32-bit type-2 pixels as red-green-blue"; return
    fi
    if [ "$type" = 2 ] && [ $((row % 2)) = 1 ]; then
      echo "convert reads odd-width type-2 rows without their fill byte"; return
    fi
  fi
}

cases=(
  "bw.pbm 9 1" "bw.pbm 9 8" "bw.pbm 9 24" "bw.pbm 9 32"
  "two.ppm 9 1" "few.ppm 7 8" "few.ppm 7 24" "few.ppm 7 32"
  "many.ppm 13 8" "many.ppm 13 24" "many.ppm 13 32" "big.ppm 19 24" "big.ppm 19 32"
)
for entry in "${cases[@]}"; do
  read -r input width depth <<<"$entry"
  for type in 1 2; do
    base=rastool-${input%.*}-$depth-t$type
    rle=()
    [ "$type" = 2 ] && rle=(--rle)
    if ! "$rastool" encode --depth "$depth" "${rle[@]}" "$input" "$base.ras"; then
      echo "FAIL  $base: rastool encode failed"; failed=$((failed + 1)); continue
    fi
    "$rastool" decode --format ppm "$base.ras" - >"$base.rastool.ppm"
    same "$base: rastool decode = input" "$input" "$base.rastool.ppm"
    stored_length "$base.ras" "$base.stored.ras"
    for length in written stored; do
      file=$base.ras
      [ "$length" = stored ] && file=$base.stored.ras
      rasttopnm "$file" >"$base.$length.netpbm.pnm" 2>/dev/null
      "$im" "ras:$file" -alpha off "$base.$length.im.ppm" 2>/dev/null
      same "$base ($length ras_length): rasttopnm = input" "$input" "$base.$length.netpbm.pnm" \
        "$(defect netpbm "$depth" "$type" "$width" "$length")"
      same "$base ($length ras_length): convert = input" "$input" "$base.$length.im.ppm" \
        "$(defect im "$depth" "$type" "$width" "$length")"
    done
    # The fourth byte of a 32-bit pixel is a pad byte, written 0.
    if [ "$depth" = 32 ]; then
      opaque=$("$im" "ras:$base.stored.ras" -format '%[opaque]' info: 2>/dev/null)
      verdict "$base: convert reads opaque pixels" "$([ "$opaque" = true ] && echo yes || echo no)" \
        "convert takes the pad byte of a 32-bit pixel as alpha: a zero pad reads as transparent"
    fi
  done
done

# 4 bits: rastool reads its own files; neither peer reads 4-bit files
# (rasttopnm: "invalid depth: 4"; convert: "improper image header").
for type in 1 2; do
  rle=()
  [ "$type" = 2 ] && rle=(--rle)
  for input in bw.pbm few.ppm; do
    base=rastool-${input%.*}-4-t$type
    "$rastool" encode --depth 4 "${rle[@]}" "$input" "$base.ras"
    "$rastool" decode "$base.ras" "$base.rastool.pam"
    same "$base: rastool decode = input" "$input" "$base.rastool.pam"
  done
done

echo "interop: $passed passed, $failed failed, $known known peer defects"
[ "$failed" -eq 0 ]

# Notes
# -----
# What the peers cannot produce or read (so no case tests it):
#   pnmtorast   writes no 4- or 32-bit file, no 1-bit file with a colour map,
#               no 24-bit type-2 file (-rle writes 24 bits as type 1), and no
#               type 3.
#   rasttopnm   reads no 4-bit file ("invalid depth: 4").
#   convert     writes no type-2, 1- or 4-bit file (bilevel and grey images
#               come out as 24-bit type 3), and reads no 4-bit file
#               ("improper image header").
#
# ras_length. The peers read the pixel data by the header's ras_length: for
# rasttopnm it is the length of a type-2 file's encoded data, for convert the
# bytes of pixel data of any file, fill bytes included. The module's saver
# writes the length of the pixels before encoding and without the row fill
# bytes (width x height x depth / 8), which no reader of this module uses.
# The cases "as written" therefore expect those two readings to fail where
# the figures differ, and the cases with ras_length set to the stored bytes
# show that the rows themselves are read right.
