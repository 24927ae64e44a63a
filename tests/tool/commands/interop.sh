#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Interoperability of rastool with netpbm (pnmtorast, rasttopnm) and
# ImageMagick (convert), both run as black boxes.
#
#   interop.sh RASTOOL WORKDIR
#
# 1. Files the peers write (every depth and type each can produce, odd
#    widths, with and without colour maps) decode through rastool to the same
#    pixels as the image they were made from, and as the peer's own decoder
#    gives.
# 2. Files rastool writes (1, 8, 24 and 32 bits, types 1 and 2, odd widths,
#    its default depths and dithering) decode in each peer, as written, to
#    the input pixels; 4-bit files, which neither peer reads, in rastool.
#
# Where a peer gets a variant wrong, the case names the defect and expects
# exactly the reading that defect gives; rastool follows the format. A case
# that a peer cannot produce or read at all is listed in the notes at the end
# of this file.
set -uo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../checks.sh"
rastool=$(realpath "$1")
work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

for tool in pnmtorast rasttopnm "$im"; do
  if [ -z "$tool" ] || ! command -v "$tool" >/dev/null; then
    echo "interop: netpbm and ImageMagick are needed (scripts/setup all)"; exit 1
  fi
done

known=0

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
# Every file rastool writes at a depth a peer reads (1, 8, 24, 32 bits, types
# 1 and 2, odd widths, with and without colour maps, the default depths and
# dithered black and white) is decoded by each peer as written. Where a peer
# has a defect, the case builds what that defect makes of the file, from the
# type-1 file of the same image, and expects exactly that; a case fails when
# the peer reads the file right or wrong in another way.

# field FILE OFFSET: a 32-bit big-endian header field.
field() { echo $((0x$(od -An -tx1 -j"$2" -N4 "$1" | tr -d ' \n'))); }

# with_length FILE OUT N: a copy of FILE with ras_length N.
with_length() {
  cp "$1" "$2"
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($3 >> 24 & 255)) $(($3 >> 16 & 255)) \
    $(($3 >> 8 & 255)) $(($3 & 255)))" | dd of="$2" bs=1 seek=16 conv=notrunc 2>/dev/null
}

# rendition T1 OUT TYPE CUT SWAP: the type-1 file T1 rewritten as a plain file
# of raster type TYPE (3: red-green-blue pixels); with CUT=cut only the first
# height x rowBytes bytes of its pixel data kept and the rest zero; with
# SWAP=swap the two entries of its colour map exchanged.
rendition() {
  local t1=$1 out=$2 type=$3 cut=$4 swap=$5 w h d maplength rb stride map
  w=$(field "$t1" 4) h=$(field "$t1" 8) d=$(field "$t1" 12) maplength=$(field "$t1" 28)
  case $d in 1) rb=$(((w + 7) / 8)) ;; *) rb=$((d / 8 * w)) ;; esac
  stride=$(((rb + 1) / 2 * 2))
  {
    head -c 23 "$t1"
    printf "\\$(printf %03o "$type")"
    tail -c +25 "$t1" | head -c 8
    if [ "$swap" = swap ]; then
      read -r -a map <<<"$(od -An -tu1 -j32 -N6 "$t1")"
      printf "$(printf '\\%03o' "${map[1]}" "${map[0]}" "${map[3]}" "${map[2]}" "${map[5]}" "${map[4]}")"
    else
      tail -c +33 "$t1" | head -c "$maplength"
    fi
    if [ "$cut" = cut ]; then
      tail -c +$((33 + maplength)) "$t1" | head -c $((h * rb))
      head -c $((h * (stride - rb))) /dev/zero
    else
      tail -c +$((33 + maplength)) "$t1"
    fi
  } >"$out"
}

# im_defect DEPTH TYPE WIDTH MAPLENGTH: the named ImageMagick defect that a
# file of these fields shows, and how to build what convert makes of it:
# "TYPE CUT SWAP|words" for rendition, nothing when convert reads it right.
im_defect() {
  local depth=$1 type=$2 width=$3 maplength=$4 rb t=1 cut=keep swap=keep words=()
  rb=$(( depth == 1 ? (width + 7) / 8 : depth / 8 * width ))
  if [ "$depth" = 1 ] && [ "$maplength" = 6 ]; then
    swap=swap words+=("looks up 1-bit pixels in a two-colour map the wrong way round")
  fi
  if [ "$type" = 2 ] && [ "$depth" -ge 24 ]; then
    t=3 words+=("reads 24- and 32-bit type-2 pixels as red-green-blue")
  fi
  if [ "$type" = 2 ] && [ "$depth" -ge 8 ] && [ $((rb % 2)) = 1 ]; then
    cut=cut words+=("decodes only width x height pixels of a type-2 stream, so odd-width rows lose the image's end")
  fi
  [ ${#words[@]} -gt 0 ] && echo "$t $cut $swap|convert $(IFS=';'; echo "${words[*]}")"
}

# The case list: INPUT WIDTH DEPTH [ENCODE OPTIONS]; DEPTH "auto" is
# rastool's own choice, checked against the depth given in the options field.
cases=(
  "bw.pbm 9 auto 1" "bw.pbm 9 8" "bw.pbm 9 24" "bw.pbm 9 32"
  "two.ppm 9 auto 8" "two.ppm 9 1" "few.ppm 7 auto 8" "few.ppm 7 24" "few.ppm 7 32"
  "many.ppm 13 auto 8" "many.ppm 13 24" "many.ppm 13 32" "big.ppm 19 auto 24" "big.ppm 19 32"
  "big.ppm 19 dither 1"
)
for entry in "${cases[@]}"; do
  read -r input width depth want <<<"$entry"
  for type in 1 2; do
    opts=()
    case $depth in
      auto) label=auto ;;
      dither) label=dither opts=(--depth 1) ;;
      *) label=$depth opts=(--depth "$depth") ;;
    esac
    [ "$type" = 2 ] && opts+=(--rle)
    base=rastool-${input%.*}-$label-t$type
    if ! "$rastool" encode "${opts[@]}" "$input" "$base.ras"; then
      echo "FAIL  $base: rastool encode failed"; failed=$((failed + 1)); continue
    fi
    d=$(field "$base.ras" 12) maplength=$(field "$base.ras" 28)
    if [ "$depth" = auto ] || [ "$depth" = dither ]; then
      verdict "$base: depth $d, want ${want:-$depth}" "$([ "$d" = "${want:-$depth}" ] && echo yes || echo no)"
    fi
    # What the file should show: the input, or for dithering rastool's own reading.
    reference=$input
    "$rastool" decode --format ppm "$base.ras" - >"$base.rastool.ppm"
    if [ "$depth" = dither ]; then
      reference=$base.rastool.ppm
    else
      same "$base: rastool decode = input" "$input" "$base.rastool.ppm"
    fi
    # ras_length: the bytes stored behind the header and map.
    stored=$(( $(wc -c <"$base.ras") - 32 - maplength ))
    verdict "$base: ras_length $(field "$base.ras" 16) = stored $stored" \
      "$([ "$(field "$base.ras" 16)" = "$stored" ] && echo yes || echo no)"

    rasttopnm "$base.ras" >"$base.netpbm.pnm" 2>/dev/null
    same "$base: rasttopnm = input" "$reference" "$base.netpbm.pnm"

    t1=rastool-${input%.*}-$label-t1.ras
    rm -f "$base.im.ppm"
    "$im" "ras:$base.ras" -alpha off "$base.im.ppm" 2>"$base.im.err"
    if [ "$d" = 1 ] && [ "$type" = 2 ] && [ ! -s "$base.im.ppm" ]; then
      # convert refuses some 1-bit type-2 files with a short stream; with a
      # larger ras_length it reads them.
      if grep -q "unable to read image data" "$base.im.err"; then
        echo "known $base: convert refuses a 1-bit type-2 file whose encoded stream is short"
        known=$((known + 1))
      else
        echo "FAIL  $base: convert wrote nothing: $(head -n 1 "$base.im.err")"; failed=$((failed + 1))
      fi
      with_length "$base.ras" "$base.long.ras" $((stored + 100000))
      "$im" "ras:$base.long.ras" -alpha off "$base.im.ppm" 2>/dev/null
    fi
    reading=$(im_defect "$d" "$type" "$width" "$maplength")
    if [ -n "$reading" ]; then
      read -r rtype cut swap <<<"${reading%%|*}"
      rendition "$t1" "$base.im-expected.ras" "$rtype" "$cut" "$swap"
      "$rastool" decode --format ppm "$base.im-expected.ras" - >"$base.im-expected.ppm"
      # Where this image hides the defect (the defect's reading is the
      # image itself) the case still holds convert to exactly that reading.
      if ! cmp -s <(pixels "$base.im-expected.ppm") <(pixels "$base.im.ppm"); then
        echo "FAIL  $base: convert no longer reads it as '${reading#*|}'"; failed=$((failed + 1))
      elif cmp -s <(pixels "$reference") <(pixels "$base.im.ppm"); then
        passed=$((passed + 1))
      else
        echo "known $base: ${reading#*|}"; known=$((known + 1))
      fi
    else
      same "$base: convert = input" "$reference" "$base.im.ppm"
    fi
    # The fourth byte of a 32-bit pixel is a pad byte, written 0; convert
    # takes it as alpha, so every pixel reads as transparent.
    if [ "$d" = 32 ]; then
      alpha=$("$im" "ras:$base.ras" -format '%[fx:maxima.a]' info: 2>/dev/null)
      if [ "$alpha" = 0 ]; then
        echo "known $base: convert takes the pad byte of a 32-bit pixel as alpha"; known=$((known + 1))
      else
        echo "FAIL  $base: convert's alpha of 32-bit pixels is now $alpha"; failed=$((failed + 1))
      fi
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
# ras_length. rasttopnm reads a type-2 stream of ras_length bytes, convert
# the pixel data of a type-1 file by it; rastool writes the bytes stored
# after the colour map (rows with their fill bytes, or the encoded stream).
