#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Batches (-o DIR): every operand into the folder under its stem, one
# failure line for a bad file while the others are written, PNG by default,
# -j; inputs whose outputs would be one file refused before any conversion;
# a missing folder; no standard input.
#
#   batch.sh RASTOOL WORKDIR SAMPLE
set -uo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../checks.sh"
in_fresh_folder "$@"

printf 'hello, this is no image at all\n' >text.ras
printf 'P1\n5 2\n1 0 1 0 1\n0 1 1 0 0\n' >bw.pbm
"$rastool" decode "$sample" ref.ppm || exit 1

# ---- Batches ------------------------------------------------------------------
rm -rf batch && mkdir batch sub
cp "$sample" sub/second.ras
expect "decode batch with one bad file" 1 "^rastool: text.ras: not a Sun raster file$" -- \
  "$rastool" decode -j 2 -o batch -f ppm "$sample" text.ras sub/second.ras
cmp -s batch/rings.ppm ref.ppm && cmp -s batch/second.ppm ref.ppm && [ ! -e batch/text.ppm ] && ok \
  || bad "decode batch outputs: $(ls batch)"
expect "decode batch defaults to png" 0 "" -- "$rastool" decode -o batch "$sample"
[ "$(head -c 4 batch/rings.png | od -An -c | tr -d ' ')" = "211PNG" ] && ok || bad "batch png"
expect "encode batch" 0 "" -- "$rastool" encode --output-dir=batch --rle ref.ppm bw.pbm
[ "$("$rastool" info --json batch/ref.ras | grep -o '"type": [0-9]')" = '"type": 2' ] && [ -s batch/bw.ras ] \
  && ok || bad "encode batch outputs"
# Inputs whose outputs would be one file: refused before any conversion,
# one line naming the output and both inputs, nothing written (also for an
# input that clashes with none). Each row: the case, the command, the
# output named, the two inputs.
cp "$sample" sub/rings.ras
cp ref.ppm rings.ppm && "$rastool" decode ref.ppm rings.png
while IFS='|' read -r name args output first second; do
  rm -rf clash && mkdir clash
  # shellcheck disable=SC2086
  expect "$name: refused" 1 "^rastool: clash/$output: the output of both $first and $second; no file converted$" -- \
    "$rastool" $args
  check "$name: nothing written" test -z "$(ls -A clash)"
done <<EOF
two inputs with one stem|decode -o clash $sample bw.pbm sub/rings.ras|rings.png|$sample|sub/rings.ras
encode, a PNG and a PPM of one stem|encode -o clash bw.pbm rings.png rings.ppm|rings.ras|rings.png|rings.ppm
one input twice|encode -o clash rings.ppm bw.pbm rings.ppm|rings.ras|rings.ppm|rings.ppm
EOF
expect "batch into a missing folder" 1 "^rastool: nowhere: No such file or directory$" -- \
  "$rastool" encode -o nowhere ref.ppm
expect "batch of standard input" 2 "not standard input" -- "$rastool" decode -o batch -

summary rastool_batch
