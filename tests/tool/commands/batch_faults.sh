#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A batch short of memory names every file that got no output: each
# allocation of a two-file batch (decode and encode, -j 2) failed in turn by
# the fault layer (files/fault_shim.c), until a run fires none. Every run
# ends with exit 0 and both outputs, or exit 1 and a line for each file
# without one (naming the file or its output); a failure at start-up,
# before the batch, converts nothing. No temporary file is left.
#
#   batch_faults.sh RASTOOL SHIM WORKDIR SAMPLE
set -uo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../checks.sh"
shim=$(realpath "$2")
in_fresh_folder "$1" "$3" "$4"

cp "$sample" a.ras && cp "$sample" b.ras && "$rastool" decode -q a.ras a.ppm && cp a.ppm b.ppm \
  && "$rastool" decode -q a.ras want.png && "$rastool" encode -q a.ppm want.ras || exit 1
runs=0
for command in decode encode; do
  [ $command = decode ] && inputs=(a.ras b.ras) ext=png || inputs=(a.ppm b.ppm) ext=ras
  for ((n = 1; n < 5000; ++n)); do
    rm -rf out fired && mkdir out
    RASFLT_FAULT=malloc:$n RASFLT_FAULT_LOG=$work/fired LD_PRELOAD=$shim \
      "$rastool" $command -q -j 2 -o out "${inputs[@]}" >/dev/null 2>err.txt
    status=$?
    grep -q fired fired 2>/dev/null || break  # every allocation went through
    runs=$((runs + 1))
    wrong=
    if [ $status != 0 ] && [ $status != 1 ]; then
      wrong="exit $status"
    elif grep -Eq '^rastool: (not enough memory for start-up|not enough memory to load the filter module)' err.txt; then
      [ -z "$(ls out)" ] || wrong="a start-up failure, yet output"
    else
      for stem in a b; do
        if [ -s "out/$stem.$ext" ]; then
          cmp -s "out/$stem.$ext" "want.$ext" || wrong="out/$stem.$ext is not the file's"
        elif ! grep -Eq "^rastool: ($stem\\.[a-z]+|out/$stem\\.$ext): " err.txt; then
          wrong="$stem got no output and no word"
        fi
      done
      [ $status = 0 ] && [ -s err.txt ] && wrong="exit 0 with words"
    fi
    no_temporaries out >/dev/null || wrong="a temporary file left"
    [ -z "$wrong" ] && ok || bad "$command, allocation $n failed: $wrong: $(head -3 err.txt | tr '\n' '|')"
  done
done
[ $runs -gt 100 ] || bad "too few runs ($runs): the fault layer was not loaded"
summary batch_faults
