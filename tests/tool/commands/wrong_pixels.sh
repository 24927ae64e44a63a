#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# No wrong pixels without a word:
#   - a padded plain file cut by exactly `height` bytes holds what an
#     unpadded one would: read unpadded, as the module reads it, with a
#     warning that says why; --partial reads it as padded rows cut short;
#   - a width or height above 16 bits refuses the decode (the module would
#     read a part of the image as the whole); another field above 16 bits
#     is a warning;
#   - --max-pixels bounds decode (checked only where decode takes it:
#     skipped, 77, otherwise).
#
#   wrong_pixels.sh RASTOOL WORKDIR
set -uo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../checks.sh"
rastool=$(realpath "$1")
work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
python3 - <<'PY' || exit 1
import struct
def header(width, height, depth, length, kind, map_type, map_length):
    return struct.pack(">8I", 0x59A66A95, width, height, depth, length, kind, map_type, map_length)
grey = bytes(range(256))
gmap = grey + grey + grey  # 256 greys: every index its own grey
# Width 3 at 8 bits: rows of 3 bytes, 4 with the fill byte; 4 rows.
rows = [bytes([10 * y + x + 1 for x in range(3)]) for y in range(4)]
padded = b"".join(r + b"\0" for r in rows)
cut = padded[:len(padded) - 4]
open("cut.ras", "wb").write(header(3, 4, 8, len(padded), 1, 1, 768) + gmap + cut)
def pgm(data):
    return b"P5\n3 4\n255\n" + data
open("cut.unpadded.pgm", "wb").write(pgm(cut))
as_cut = b"".join(cut[4 * y:4 * y + 3].ljust(3, b"\0") for y in range(4))
open("cut.as-cut.pgm", "wb").write(pgm(as_cut))
# Fields above 16 bits.
data = bytes([1, 2, 0, 0, 3, 4, 0, 0])
open("wide.ras", "wb").write(header(65537, 2, 8, 4, 1, 1, 768) + gmap + data)
open("tall.ras", "wb").write(header(2, 65538, 8, 4, 1, 1, 768) + gmap + data[:4])
open("maptype.ras", "wb").write(header(2, 2, 8, 4, 1, 0x10001, 768) + gmap + bytes([1, 2, 3, 4]))
open("square.ras", "wb").write(header(4, 4, 8, 16, 1, 1, 768) + gmap + bytes(16))
PY

words="rows read without fill bytes (3 bytes each) although ras_length 16 counts padded rows: a padded file cut short by 4 bytes would read as shifted rows (--partial reads it as cut)"
"$rastool" check cut.ras >out.txt
[ "$(cat out.txt)" = "cut.ras: $words" ] && ok || bad "check of the cut file: '$(cat out.txt)'"
"$rastool" decode -f pgm cut.ras cut.pgm 2>err.txt && cmp -s cut.pgm cut.unpadded.pgm \
  && [ "$(cat err.txt)" = "rastool: cut.ras: warning: $words" ] && ok \
  || bad "decode of the cut file: '$(cat err.txt)'"
"$rastool" decode --partial -f pgm cut.ras cut2.pgm 2>err.txt && cmp -s cut2.pgm cut.as-cut.pgm \
  && grep -q "warning: rows read as padded rows of a file cut short" err.txt && ok \
  || bad "decode --partial of the cut file: '$(cat err.txt)'"

for f in wide tall; do
  rm -f out.pgm
  "$rastool" decode -f pgm "$f.ras" out.pgm 2>err.txt
  status=$?
  [ "$status" = 1 ] && [ ! -e out.pgm ] && grep -q "is above 16 bits" err.txt \
    && grep -q "refused: its width or height is beyond what the module reads" err.txt && ok \
    || bad "decode $f.ras: exit $status, '$(cat err.txt)'"
done
"$rastool" decode -f pgm maptype.ras out.pgm 2>err.txt \
  && [ "$(cat err.txt)" = "rastool: maptype.ras: warning: ras_maptype 65537 is above 16 bits (read as 1)" ] \
  && ok || bad "decode maptype.ras: '$(cat err.txt)'"

if "$rastool" decode --max-pixels 16 -f pgm square.ras out.pgm 2>err.txt; then
  rm -f out.pgm
  "$rastool" decode --max-pixels 15 -f pgm square.ras out.pgm 2>err.txt
  status=$?
  [ "$status" = 1 ] && [ ! -e out.pgm ] \
    && [ "$(cat err.txt)" = "rastool: square.ras: 4 x 4 pixels is more than --max-pixels 15" ] && ok \
    || bad "decode --max-pixels 15: exit $status, '$(cat err.txt)'"
  summary wrong_pixels
  exit
fi
echo "wrong_pixels: decode does not take --max-pixels in this build ($(cat err.txt)): that part skipped"
summary wrong_pixels && exit 77
