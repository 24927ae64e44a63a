#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# PNG input by what it can hold: a tiny PNG that claims a huge image is
# refused before memory is taken for it (run under a memory limit where the
# shell can set one), and 16-bit PNG samples are rounded as 16-bit PNM
# samples are, so that one image as PNG and as PNM encodes to the same file.
#
#   png_input.sh WORKDIR [RUNNER] RASTOOL   (RUNNER: wine for rastool.exe)
set -uo pipefail
source "$(dirname "$(realpath "$0")")/../checks.sh"
work=$1
shift
runner=()
[ $# = 2 ] && runner=("$1") && shift
rastool=$(realpath "$1")
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
run() { "${runner[@]}" "$rastool" "$@"; }

python3 - <<'PY'
import struct, zlib

def png(name, width, height, depth, colour, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + \
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    raw = b"".join(b"\0" + r for r in rows)
    open(name, "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
                           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

# 16000 x 16000 RGB (768 MB at 8 bits a sample) from a few bytes of data:
# one row of zeros, all the data it holds.
png("liar.png", 16000, 16000, 8, 2, [bytes(16000 * 3)])

# Every 16-bit value once in each channel, as PNG (RGB and grey) and PNM.
w, h = 256, 256
values = [(y * w + x) for y in range(h) for x in range(w)]
def rgb(v):
    return (v, (v * 40503) & 0xFFFF, 0xFFFF - v)
rgb_rows = [b"".join(struct.pack(">HHH", *rgb(values[y * w + x])) for x in range(w))
            for y in range(h)]
grey_rows = [b"".join(struct.pack(">H", values[y * w + x]) for x in range(w)) for y in range(h)]
png("rgb16.png", w, h, 16, 2, rgb_rows)
png("grey16.png", w, h, 16, 0, grey_rows)
open("rgb16.ppm", "wb").write(b"P6\n256 256\n65535\n" + b"".join(rgb_rows))
open("grey16.pgm", "wb").write(b"P5\n256 256\n65535\n" + b"".join(grey_rows))
PY

# The liar: refused with the words, within a limit far below its claim
# where the program runs under one (not under wine or AddressSanitizer).
if [ ${#runner[@]} = 0 ] && (ulimit -v 400000 && run --version) >/dev/null 2>&1; then
  (ulimit -v 400000 && run encode liar.png liar.ras) 2>err.txt
else
  echo "png_input: the liar runs without a memory limit (none can be set for this build)"
  run encode liar.png liar.ras 2>err.txt
fi
status=$?
[ $status = 1 ] && grep -q "16000 x 16000, more than its [0-9]* bytes of image data can hold" err.txt &&
  [ ! -e liar.ras ] && ok || bad "tiny PNG claiming 16000 x 16000: have exit $status, $(cat err.txt)"

# 16 bits a sample, PNG and PNM alike.
for pair in rgb16.png:rgb16.ppm grey16.png:grey16.pgm; do
  a=${pair%%:*} b=${pair#*:}
  run encode --depth 24 "$a" "$a.ras" && run encode --depth 24 "$b" "$b.ras" &&
    cmp -s "$a.ras" "$b.ras" && ok || bad "$a and $b encode differently"
done
summary png_input
