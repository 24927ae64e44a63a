#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How rastool reads files that other writers got wrong: 32-bit pixels with
# the pad byte last (--pad), files cut inside their pixel data (--partial),
# and the variants it reads that netpbm or ImageMagick refuse or misread.
# The fixtures and their pixels come from reading_fixtures.py.
#
#   rastool_readings.sh RASTOOL WORKDIR
set -uo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../checks.sh"
rastool=$(realpath "$1")
work=$2
fixtures=$(cd "$(dirname "$0")" && pwd)/reading_fixtures.py
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
python3 "$fixtures" || { echo "rastool_readings: the fixtures could not be written"; exit 1; }
for tool in rasttopnm "$im"; do
  if [ -z "$tool" ] || ! command -v "$tool" >/dev/null; then
    echo "rastool_readings: netpbm and ImageMagick are needed (scripts/setup all)"; exit 1
  fi
done


# decodes NAME OUT WANT [OPTIONS...]: rastool decodes NAME.ras to OUT (a
# PPM) with no word on standard error, holding WANT's bytes.
decodes() {
  local name=$1 out=$2 want=$3
  shift 3
  if ! "$rastool" decode "$@" "$name.ras" "$out" 2>err.txt; then
    bad "$name $*: decode failed: $(cat err.txt)"
  elif [ -s err.txt ]; then
    bad "$name $*: words on standard error: $(cat err.txt)"
  elif ! cmp -s "$out" "$want"; then
    bad "$name $*: pixels differ from $want"
  else
    ok
  fi
}

# ---- Where the pad byte of a 32-bit pixel is --------------------------------
while IFS='|' read -r name place; do
  decodes "$name" "$name.ppm" "$name.want.ppm"
  "$rastool" info "$name.ras" | grep -q "^  pixels: pad byte $place" && ok \
    || bad "info $name: $("$rastool" info "$name.ras" | grep pixels), want pad byte $place"
  [ "$("$rastool" info --json "$name.ras" | grep -o '"padByte": "[a-z]*"')" = "\"padByte\": \"$place\"" ] \
    && ok || bad "info --json $name: want padByte $place"
  "$rastool" check "$name.ras" >out.txt
  if [ "$place" = last ]; then
    [ "$(cat out.txt)" = "$name.ras: 32-bit pixels store the pad byte last" ] && ok \
      || bad "check $name: $(cat out.txt)"
  else
    [ "$(cat out.txt)" = "$name.ras: sound" ] && ok || bad "check $name: $(cat out.txt)"
  fi
done <pads.txt
# The reading asked for wins over what the pixels say.
decodes pad-last pad-last.first.ppm pad-last-as-first.want.ppm --pad first
decodes pad-last pad-last.last.ppm pad-last.want.ppm --pad=last
decodes pad-last-rle pad-last-rle.auto.ppm pad-last.want.ppm --pad auto
# PNG rows are packed the same way (row_pack_test covers every kind).
"$rastool" decode pad-last.ras pad-last.png && cmp -s <("$im" pad-last.png ppm:-) pad-last.want.ppm \
  && ok || bad "pad-last to PNG"
"$rastool" info pad-first.ras | grep -q "pad byte first$" && ok || bad "info says nothing more for pad first"
"$rastool" info --json variant-type-0.ras | grep -q '"padByte": null' && ok \
  || bad "info --json padByte of an 8-bit file"
"$rastool" decode --pad middle pad-last.ras x.ppm 2>err.txt
[ $? = 2 ] && grep -q "\-\-pad takes first, last, auto, alpha or alpha-last, not middle" err.txt && ok || bad "--pad middle: $(cat err.txt)"
"$rastool" info --pad last pad-last.ras >/dev/null 2>err.txt
[ $? = 2 ] && grep -q "unknown option --pad for info" err.txt && ok || bad "--pad is decode's"

# ---- --partial on files cut inside their pixel data -------------------------
while IFS='|' read -r name row height; do
  words="(file ends inside the pixel data|byte-run data end inside the pixel data) \(row $row of $height\)"
  "$rastool" decode "$name.ras" "$name.ppm" 2>err.txt
  [ $? = 1 ] && grep -Eqx "rastool: $name.ras: $words" err.txt && [ ! -e "$name.ppm" ] && ok \
    || bad "$name without --partial: $(cat err.txt)"
  # Zeros in the wanted file's last pixels would read as a pad byte last:
  # the cut file's pixels tell where it is.
  "$rastool" decode --pad first "$name.want.ras" "$name.want.ppm" || { bad "$name: the wanted file"; continue; }
  if ! "$rastool" decode --partial "$name.ras" "$name.ppm" 2>err.txt; then
    bad "$name --partial: $(cat err.txt)"
  elif ! grep -Eqx "rastool: $name.ras: warning: $words; the rest of the image is written as zeros" err.txt \
    || [ "$(wc -l <err.txt)" != 1 ]; then
    bad "$name --partial: warning '$(cat err.txt)'"
  elif ! cmp -s "$name.ppm" "$name.want.ppm"; then
    bad "$name --partial: pixels differ from the rows left and zeros"
  else
    ok
  fi
done <cuts.txt
# A cut file of a constant pad byte and no red: the zeros past the cut would
# make the first bytes differ, but only the pixels still there count.
head -c $((32 + 4 * 7 * 3 + 2)) pad-ff-no-red.ras >pad-cut.ras
"$rastool" decode --partial pad-cut.ras pad-cut.ppm 2>/dev/null \
  && cmp -s <(head -c $((11 + 3 * 7 * 3)) pad-cut.ppm) <(head -c $((11 + 3 * 7 * 3)) pad-ff-no-red.want.ppm) \
  && ! grep -q "pad byte last" <("$rastool" check pad-cut.ras) && ok || bad "a cut file read pad first"
# A byte-run file of 44 bytes that declares 8192 x 8192 at 32 bits: the
# module loads the one row its stream holds, not a block of 256 MiB, and
# the rest is zeros (under a memory limit of 200 MB where one can be set:
# not under the sanitizers).
{ rasl 8192 8192 32 12 2 0 0; printf '\200\377\001\200\377\002\200\377\003\200\377\004'; } >claims.ras
limit=
(ulimit -v 200000 && "$rastool" --version) >/dev/null 2>&1 && limit="ulimit -v 200000 &&"
[ -n "$limit" ] || echo "rastool_readings: no memory limit for this build: the 8192 x 8192 claim runs without one"
(eval "$limit" '"$rastool" decode --partial -f ppm claims.ras claims.ppm') 2>err.txt \
  && [ "$(head -c 17 claims.ppm)" = "$(printf 'P6\n8192 8192\n255\n')" ] \
  && cmp -s <(tail -c +18 claims.ppm | head -c 768) <(python3 -c '
import sys; sys.stdout.buffer.write(b"".join(bytes([v] * 192) for v in (1, 2, 3, 4)))') \
  && [ "$(tail -c +786 claims.ppm | tr -d '\0' | wc -c)" = 0 ] && ok \
  || bad "--partial of a 44-byte claim of 8192 x 8192: $(cat err.txt)"
rm -f claims.ppm
# Nothing to salvage: a cut colour map is refused with --partial too.
head -c 40 cut-8-1-1.ras >cut-map.ras
"$rastool" decode --partial cut-map.ras x.ppm 2>err.txt
[ $? = 1 ] && grep -qx "rastool: cut-map.ras: file ends inside the colour map" err.txt && ok \
  || bad "--partial with a cut map: $(cat err.txt)"
rm -rf batch && mkdir batch
"$rastool" decode --partial -o batch -f ppm cut-8-1-115.ras cut-24-2-336.ras 2>err.txt \
  && cmp -s batch/cut-8-1-115.ppm cut-8-1-115.want.ppm && [ "$(wc -l <err.txt)" = 2 ] && ok \
  || bad "--partial in a batch: $(cat err.txt)"

# ---- Variants rastool reads -----------------------------------------------
# Each decodes to its pixels; `check` names what breaks the format in each.
while read -r name; do
  decodes "$name" "$name.ppm" "$name.want.ppm"
done < <(grep -vx variant-rle-length-above variants.txt)
# Its pixels 7 and 9 have no colour in its 3-colour map: read black, and said.
"$rastool" decode variant-rle-length-above.ras above.ppm 2>err.txt \
  && cmp -s above.ppm variant-rle-length-above.want.ppm \
  && [ "$(cat err.txt)" = "rastool: variant-rle-length-above.ras: warning: pixel index 7 is beyond the 3-colour map (row 1 of 2, 12 pixels in all, shown black)" ] \
  && ok || bad "indices beyond the map: $(cat err.txt)"
while IFS='|' read -r name want; do
  "$rastool" check "$name.ras" >out.txt
  grep -qxF "$name.ras: $want" out.txt && ok || bad "check $name: '$(cat out.txt)', want '$want'"
done <<'EOT'
variant-rle-length-above|ras_length 12 is not the 6 bytes of byte-run data stored
variant-rle-length-below|ras_length 12 is not the 18 bytes of byte-run data stored
variant-map-10|colour map length 10 is no multiple of 3
variant-map-raw|9 colour-map bytes with map type 2 (not read as colours)
EOT
# What the peers make of them, as the README says: refused (an exit status
# other than 0), or read with other pixels (misreads).
peer() {  # NAME netpbm|im
  if [ "$2" = netpbm ]; then rasttopnm "$1.ras" >"$1.$2.pnm" 2>/dev/null
  else "$im" "$1.ras" "ppm:$1.$2.pnm" 2>/dev/null; fi || { echo refuses; return; }
  if cmp -s <("$im" "$1.$2.pnm" ppm:-) "$1.want.ppm"; then echo reads; else echo misreads; fi
}
while read -r name netpbm magick; do
  have="$(peer "$name" netpbm) $(peer "$name" im)"
  [ "$have" = "$netpbm $magick" ] && ok || bad "peers on $name: $have, README says $netpbm $magick"
done <<'EOT'
variant-rle-length-above refuses refuses
variant-rle-length-below misreads refuses
variant-map-10 misreads refuses
variant-type-0 refuses refuses
variant-type-4 refuses refuses
variant-type-5 refuses refuses
variant-map-raw misreads refuses
pad-last misreads misreads
EOT

summary rastool_readings
