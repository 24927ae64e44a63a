#!/usr/bin/env bash
# rastool.exe under wine, through rasflt.dll and hostkern.dll beside it:
# decodes the sample, encodes it back at each depth and type, and checks the
# pixels; PNG is refused with a clear line in this build.
#
#   wine_rastool.sh RASTOOL.EXE SAMPLE WORKDIR
set -uo pipefail
exe=$(realpath "$1")
sample=$(realpath "$2")
work=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
cp "$sample" sample.ras
run() { wine "$exe" "$@"; }
passed=0 failed=0
check() { if "$@"; then passed=$((passed + 1)); else echo "FAIL  $*"; failed=$((failed + 1)); fi; }

run decode sample.ras sample.ppm
check test "$(head -n 3 sample.ppm | tr '\n' ' ')" = "P6 128 96 255 "
check test "$(wc -c <sample.ppm)" = $((14 + 128 * 96 * 3))
im=$(command -v convert-im6.q16 || command -v convert-im6 || true)
if [ -n "$im" ]; then
  check cmp -s <("$im" ras:sample.ras -depth 8 rgb:-) <("$im" sample.ppm -depth 8 rgb:-)
fi
for depth in 8 24 32; do
  for rle in "" --rle; do
    run encode --depth $depth $rle sample.ppm back.ras
    run decode back.ras back.ppm
    check cmp -s sample.ppm back.ppm
  done
done
run decode sample.ras sample.pam
check grep -aq "TUPLTYPE RGB" sample.pam
# Quantising and dithering with the built-in quantiser.
for depth in 1 4; do
  run encode --depth $depth sample.ppm q.ras
  check test "$?" = 0
  run decode q.ras q.pgm
  check test "$(head -c 2 q.pgm)" = P5
done
# Atomic output and a failure line.
printf 'precious\n' >keep.png
run decode sample.ras keep.png 2>err.txt
check test "$?" = 1
check grep -q "PNG is not supported in this build" err.txt
check test "$(cat keep.png)" = precious
run --help | grep -q "no PNG support"
check test "$?" = 0
echo "wine_rastool: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
