#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check: every departure from the format, a table of damaged files each
# with its words in order (or "sound"), and --json.
#
#   check.sh RASTOOL WORKDIR SAMPLE
set -uo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../checks.sh"
in_fresh_folder "$@"

# ---- A table of damaged files, each with its reason -------------------------
printf 'hello, this is no image at all\n' >text.ras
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
"$rastool" check --json sound.ras trailing.ras >check.json
python3 -c 'import json; d=json.load(open("check.json")); assert d[0]["sound"] and not d[1]["sound"] and d[1]["problems"] == ["1 trailing byte after the pixel data"]' \
  && ok || bad "check --json: $(cat check.json)"
expect "check: usage" 2 "check needs at least one file" -- "$rastool" check

summary rastool_check
