#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Quantising under a memory limit: encode -d 8 of a photo of many colours
# under ulimit -v from 12 to 48 MB, a megabyte a step. Each run ends with
# exit 0 and a file that check passes, or exit 1 and one line that says
# memory ran out; never a signal (libimagequant 2.17 wrote through a null
# pointer there) nor another program's words (libgomp's). Under a limit the
# quantiser is the built-in median cut, and -v says so.
#
#   memory_limit.sh RASTOOL WORKDIR
set -uo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../checks.sh"
rastool=$(realpath "$1")
work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
(ulimit -v 1048576) 2>/dev/null || skip memory_limit "ulimit -v cannot be set here"

python3 - <<'PY'
import math, random
random.seed(2)
w, h = 640, 480
rows = bytearray()
for y in range(h):
    for x in range(w):
        rows += bytes(((x * 255 // w + random.randrange(20)) & 255, y * 255 // h,
                       int(128 + 100 * math.sin(x * y / 5000)) & 255))
open("photo.ppm", "wb").write(b"P6\n%d %d\n255\n" % (w, h) + bytes(rows))
PY

for ((mb = 12; mb <= 48; ++mb)); do
  rm -f out.ras
  (ulimit -v $((mb * 1024)) && exec "$rastool" encode -q -d 8 photo.ppm out.ras) 2>err.txt
  status=$?
  case $status in
    0) "$rastool" check out.ras >/dev/null && ok || bad "$mb MB: exit 0, but check refuses the file" ;;
    1)
      [ "$(wc -l <err.txt)" = 1 ] && grep -Eq '^rastool: photo.ppm: .*(not enough memory|Cannot allocate memory)' err.txt &&
        [ ! -e out.ras ] && ok || bad "$mb MB: exit 1 with '$(head -c 200 err.txt)'"
      ;;
    *) bad "$mb MB: exit $status, '$(head -c 200 err.txt)'" ;;
  esac
done

(ulimit -v 1048576 && exec "$rastool" encode -v -d 8 photo.ppm out.ras) 2>err.txt &&
  grep -q "quantised with built-in median cut, as memory is limited" err.txt && ok ||
  bad "-v under a limit of 1 GB: '$(cat err.txt)'"
summary memory_limit
