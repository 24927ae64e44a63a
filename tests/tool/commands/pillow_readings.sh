#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What Pillow (run as a black box) makes of the files rastool writes, as
# the README and --help say: every 32-bit file read wrong (the pad byte
# taken last), every byte-encoded (type 2) file whose rows take an odd
# number of bytes read wrong (sheared rows), every other file read exactly.
# Widths 13, 14, 16 and 17 by 7 rows, depths 1, 4, 8, 24 and 32, types 1
# and 2, from one image of many colours (so that 1 bit is dithered and 4
# bits quantised). The truth is rastool's own decode of each file.
#   pillow_readings.sh RASTOOL WORKDIR
set -uo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../checks.sh"
rastool=$(realpath "$1")
work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

# A Python with Pillow: the one on PATH, else the system's.
python=
for candidate in "$(command -v python3)" /usr/bin/python3; do
  if [ -x "$candidate" ] && "$candidate" -c 'import PIL' 2>/dev/null; then
    python=$candidate
    break
  fi
done
[ -n "$python" ] || skip pillow_readings "no Python with Pillow (Debian python3-pil)"
version=$("$python" -c 'import PIL; print(PIL.__version__)')
case $version in
  9.4.*) ;;
  *) skip pillow_readings "Pillow $version, not the 9.4 the README describes" ;;
esac

# Pillow's reading of a raster file against a PPM: "reads", "misreads" or
# "refuses".
cat >pillow_reads.py <<'EOF'
import sys
from PIL import Image
try:
    got = Image.open(sys.argv[1]).convert("RGB").tobytes()
except Exception:
    print("refuses")
    sys.exit(0)
want = Image.open(sys.argv[2]).convert("RGB").tobytes()
print("reads" if got == want else "misreads")
EOF

for width in 13 14 16 17; do
  "$python" -c '
import random, sys
w = int(sys.argv[1]); random.seed(w)
sys.stdout.buffer.write(b"P6\n%d 7\n255\n" % w + bytes(random.randrange(256) for _ in range(w * 21)))
' "$width" >"source-$width.ppm"
  for depth in 1 4 8 24 32; do
    for type in 1 2; do
      name=w$width-d$depth-t$type
      rle=()
      [ $type = 2 ] && rle=(--rle)
      "$rastool" encode -q -d $depth "${rle[@]}" "source-$width.ppm" "$name.ras" \
        && "$rastool" decode -q "$name.ras" "$name.ppm" || { bad "rastool on $name"; continue; }
      row_bytes=$(((width * depth + 7) / 8))
      if [ $depth = 32 ] || { [ $type = 2 ] && [ $((row_bytes % 2)) = 1 ]; }; then
        want=misreads
      else
        want=reads
      fi
      have=$("$python" pillow_reads.py "$name.ras" "$name.ppm")
      [ "$have" = "$want" ] && ok || bad "Pillow on $name (rows of $row_bytes bytes): have $have, want $want"
    done
  done
done
summary pillow_readings
