#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# info: one line a file and the header's fields; a failure line naming the
# file and the problem; the colour map (--map); warnings of fields above 16
# bits; JSON for any file name (--json).
#
#   info.sh RASTOOL WORKDIR SAMPLE
set -uo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../checks.sh"
in_fresh_folder "$@"

# ---- Broken inputs: exit 1, one line naming the file and the problem -------
printf 'hello, this is no image at all\n' >text.ras
: >empty.ras
head -c 29 "$sample" >tiny.ras
expect "info: missing file" 1 "^rastool: missing.ras: No such file or directory$" -- "$rastool" info missing.ras
expect "info: not raster" 1 "^rastool: text.ras: not a Sun raster file$" -- "$rastool" info text.ras
expect "info: empty" 1 "^rastool: empty.ras: empty file$" -- "$rastool" info empty.ras
expect "info: 29 bytes" 1 "^rastool: tiny.ras: too short to be a Sun raster file$" -- "$rastool" info tiny.ras
expect "info: one bad file of two" 1 "^rastool: text.ras: not a Sun raster file$" -- "$rastool" info "$sample" text.ras
grep -q "128 x 96, 8 bits per pixel" out.txt && ok || bad "info still reports the good file"

# ---- JSON for any file name -----------------------------------------------------
cp "$sample" "$(printf 'bad\377name.ras')"
"$rastool" info --json "$(printf 'bad\377name.ras')" >name.json
python3 -c 'import json; d=json.load(open("name.json", encoding="utf-8")); assert d[0]["file"] == "bad\u00ffname.ras"' \
  && ok || bad "--json with a file name that is not UTF-8: $(cat name.json)"

# ---- The header, the map and its warnings -------------------------------------
zeros() { head -c "$1" /dev/zero; }
grey_map() { for i in 0 1 2; do printf '\000\177\377'; done; }  # 3 colours
# Distinct planes: red 10 20, green 30 40, blue 50 60; index 2 is beyond.
{ rasl 4 1 8 4 1 1 6; printf '\012\024\036\050\062\074\001\000\002\001'; } >map-planes.ras
{ rasl 65540 2 8 8 1 0 0; zeros 8; } >wide-field.ras
{ rasl 4 2 8 8 1 1 9; grey_map; printf '\000\001\002\003\000\000\000\000'; } >index-beyond.ras
"$rastool" info --map map-planes.ras | grep -A2 "^  map   0" >out.txt
[ "$(cat out.txt)" = "$(printf '  map   0: #0a1e32\n  map   1: #14283c')" ] && ok \
  || bad "info --map with distinct planes: $(cat out.txt)"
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

summary rastool_info
