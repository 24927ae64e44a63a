#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The progress line: shown for a batch that takes some seconds on a
# terminal, counting files (one file in the singular); never with -q, nor
# when standard error is no terminal.
#
#   progress.sh RASTOOL WORKDIR SAMPLE
set -uo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../checks.sh"
in_fresh_folder "$@"

mkdir -p batch

# ---- Progress ------------------------------------------------------------------
# A batch that takes some seconds (its first input, a FIFO, arrives late),
# run on a terminal (script), shows a progress line; with -q, or with
# standard error not a terminal, it does not.
progress_run() {  # OPTIONS...
  rm -f late.fifo && mkfifo late.fifo
  (sleep 2 && cat "$sample" >late.fifo) &
  script -qec "'$rastool' decode $* -j 1 -o batch -f ppm late.fifo '$sample'" /dev/null
  wait
}
progress_run | grep -aq "decode: [0-9] of 2 files" && ok || bad "no progress line on a terminal"
progress_run -q | grep -aq "of 2 files" && bad "a progress line despite -q" || ok
# A batch of one file counts it in the singular.
rm -f late.fifo && mkfifo late.fifo
(sleep 2 && cat "$sample" >late.fifo) &
script -qec "'$rastool' decode -j 1 -o batch -f ppm late.fifo" /dev/null >out.txt
wait
grep -aq "decode: 0 of 1 file.\[K" out.txt && ok || bad "progress of one file: $(tr -d '\033\r' <out.txt)"
rm -f late.fifo && mkfifo late.fifo
(sleep 2 && cat "$sample" >late.fifo) &
"$rastool" decode -j 1 -o batch -f ppm late.fifo "$sample" 2>err.txt && [ ! -s err.txt ] && ok \
  || bad "a progress line when standard error is no terminal"
wait

summary rastool_progress
