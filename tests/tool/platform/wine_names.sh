#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# rastool.exe under wine with names beyond the ANSI code page: a name in
# Japanese and one with an accented letter, as inputs, outputs and a batch
# folder, for info, check, decode and encode; the names come back in the
# output as given.
#
#   wine_names.sh RASTOOL.EXE SAMPLE WORKDIR
set -uo pipefail
exe=$(realpath "$1")
sample=$(realpath "$2")
work=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
source "$(dirname "$(realpath "$0")")/../checks.sh"
run() { wine "$exe" "$@"; }

for stem in 日本 café; do
  cp "$sample" "$stem.ras"
  run info "$stem.ras" >out.txt 2>err.txt
  [ $? = 0 ] && grep -q "^$stem.ras: 128 x 96" out.txt && ok || bad "info $stem.ras: $(cat err.txt)"
  run check "$stem.ras" >out.txt 2>err.txt
  [ $? = 0 ] && grep -q "$stem.ras" out.txt && ok || bad "check $stem.ras: $(cat err.txt)"
  run decode "$stem.ras" "$stem.ppm" 2>err.txt
  [ $? = 0 ] && [ "$(head -c 2 "$stem.ppm")" = P6 ] && ok || bad "decode to $stem.ppm: $(cat err.txt)"
  run encode "$stem.ppm" "$stem-back.ras" 2>err.txt
  [ $? = 0 ] && [ -s "$stem-back.ras" ] && ok || bad "encode to $stem-back.ras: $(cat err.txt)"
  run decode "$stem-back.ras" back.ppm && cmp -s back.ppm "$stem.ppm" && ok ||
    bad "$stem-back.ras does not hold the image"
  run info "$stem-missing.ras" 2>err.txt
  grep -q "^rastool: $stem-missing.ras: " err.txt && ok || bad "failure words for $stem: $(cat err.txt)"
done
mkdir résultats
run decode -o résultats -f png 日本.ras café.ras 2>err.txt
[ $? = 0 ] && [ -s résultats/日本.png ] && [ -s résultats/café.png ] && ok ||
  bad "batch into résultats: $(cat err.txt)"
summary wine_names
