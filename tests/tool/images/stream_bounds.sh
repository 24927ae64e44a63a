#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# An encode's input stream is read no further than its first bytes and its
# header allow: bytes that are neither PNG nor PNM within the first few
# kilobytes; a binary PNM or PAM image to the end of its data; plain PNM
# data to their digits and some white space a sample; a PNG to what an
# image of its size can take (16 MiB of other chunks among it); a header
# beyond --max-pixels at once. Each stream goes on without end (up to
# 64 MiB), and the bytes rastool took of it are counted (what it read, and
# a pipe's buffer of 64 KiB).
#
#   stream_bounds.sh RASTOOL WORKDIR
set -uo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../checks.sh"
in_fresh_folder "$@"

# endless PREFIX FILLER: PREFIX (a Python bytes expression) and FILLER
# bytes after it, to standard output until the reader goes (or 64 MiB); the
# bytes written go to taken.txt.
endless() {
  python3 -c '
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
def png(w, h):
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
head = eval(sys.argv[1])
fill = eval(sys.argv[2]) * 4096
taken = 0
try:
    sys.stdout.buffer.write(head)
    sys.stdout.buffer.flush()
    taken = len(head)
    while taken < 64 << 20:
        sys.stdout.buffer.write(fill)
        sys.stdout.buffer.flush()
        taken += len(fill)
except BrokenPipeError:
    pass
open("taken.txt", "w").write("%d\n" % taken)
sys.stderr.close()' "$1" "$2"
}

kib=1024
# Each row: the case, the stream's first bytes and what follows them, the
# exit status and words wanted (none: nothing on standard error), the most
# bytes it may take.
while IFS='|' read -r name head fill want words most; do
  rm -f out.ras taken.txt
  endless "$head" "$fill" | "$rastool" encode -q - out.ras 2>err.txt
  status=${PIPESTATUS[1]}
  taken=$(cat taken.txt 2>/dev/null || echo 0)
  if [ "$status" != "$want" ] || { [ -n "$words" ] && ! grep -Eq "$words" err.txt; } ||
    { [ -z "$words" ] && [ -s err.txt ]; }; then
    bad "$name: exit $status, '$(cat err.txt)', want $want and '$words'"
  elif [ "$taken" -gt $((most)) ]; then
    bad "$name: $taken bytes taken, want at most $((most))"
  else
    ok
  fi
done <<'EOF'
zeros, as /dev/zero|b""|b"\0"|1|^rastool: standard input: not a PNG, PNM or PAM image$|256 * kib
a raster header|b"\x59\xa6\x6a\x95"|b"\1"|1|is a Sun raster file already|256 * kib
text|b"hello "|b"x"|1|not a PNG, PNM or PAM image|256 * kib
binary PGM, 4 x 4|b"P5 4 4 255\n"|b"\7"|0||256 * kib
PAM, 2 x 2 RGB|b"P7\nWIDTH 2\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nENDHDR\n"|b"\7"|0||256 * kib
plain PGM, 2 x 2, endless white space|b"P2 2 2 255\n1 2 3"|b" "|1|plain PNM data go on past the [0-9]+ bytes an image of its size can take|256 * kib
a PNM header of endless comment|b"P5\n#"|b"x"|1|PNM header is broken|256 * kib
PNG, 1 x 1, endless chunk data|png(1, 1)|b"\0"|1|PNG data go on past the [0-9]+ bytes an image of its size can take|(16 << 20) + 256 * kib
PNG, 65535 x 65535|png(65535, 65535)|b"\0"|1|more pixels than this tool converts|256 * kib
EOF

summary stream_bounds
