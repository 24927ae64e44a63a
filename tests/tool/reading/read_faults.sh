#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A read that fails under the module while it reads the pixel data (EIO,
# from a preloaded shim below the host kernel): the module does not examine
# those reads, the kernel records them, and the decode fails with the
# system's reason, writing nothing. A failure before the pixel data (the
# header's tail) gives the same words; a read of the header's tail that
# comes up short with no error, words that say so.
#
#   read_faults.sh RASTOOL SHIM WORKDIR SAMPLE
set -uo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../checks.sh"
rastool=$(realpath "$1")
shim=$(realpath "$2")
work=$3
sample=$(realpath "$4")
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
"$rastool" decode -q "$sample" in.ppm || exit 1
"$rastool" encode -q -d 8 in.ppm plain.ras && "$rastool" encode -q -d 8 --rle in.ppm rle.ras \
  && "$rastool" encode -q -d 24 in.ppm deep.ras || exit 1
want="cannot be read: Input/output error"
for f in plain.ras rle.ras deep.ras; do
  for from in 20 2000 5000; do
    rm -f out.ppm
    LD_PRELOAD=$shim FAIL_READS_FROM=$from "$rastool" decode -q "$f" out.ppm 2>err.txt
    status=$?
    [ "$status" = 1 ] && [ "$(cat err.txt)" = "rastool: $f: $want" ] && [ ! -e out.ppm ] && ok \
      || bad "$f, reads failing from byte $from: exit $status, '$(cat err.txt)'"
  done
  # Beyond the end of the file nothing fails: the same image as without the shim.
  LD_PRELOAD=$shim FAIL_READS_FROM=100000000 "$rastool" decode -q "$f" out.ppm \
    && "$rastool" decode -q "$f" plain-out.ppm && cmp -s out.ppm plain-out.ppm && ok \
    || bad "$f: the shim changed a decode whose reads all went through"
done
for f in plain.ras rle.ras deep.ras; do
  rm -f out.ppm
  LD_PRELOAD=$shim FAIL_READS_FROM=20 FAIL_READS_SHORT=1 "$rastool" decode -q "$f" out.ppm 2>err.txt
  status=$?
  [ "$status" = 1 ] && [ ! -e out.ppm ] \
    && [ "$(cat err.txt)" = "rastool: $f: cannot be read: the filter module's reads came up short of what the file holds" ] \
    && ok || bad "$f, the header's tail read short: exit $status, '$(cat err.txt)'"
done
summary read_faults
