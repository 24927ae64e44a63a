#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The progress line: shown for a batch that takes some seconds on a
# terminal, counting files (one file in the singular); never with -q, nor
# when standard error is no terminal; gone from the terminal when the
# conversion ends, and never in front of a line that comes while it shows.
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

# ---- Gone at the end -----------------------------------------------------------
# A decode whose output, a FIFO, takes its bytes only after two seconds
# shows the line; what the terminal holds when it is done (script's
# record played as a terminal plays it: carriage returns, erases to the end
# of the line) is no line of progress. Then the same with the FIFO closed
# after two seconds: the failure line stands alone.
make_ppm 1024 1024 1 big.ppm && "$rastool" encode -q big.ppm big.ras || exit 1
screen() {  # the lines a terminal shows after the bytes of FILE
  python3 -c '
import sys
lines, line, col = [], [], 0
data = open(sys.argv[1], "rb").read().decode("latin-1").replace("\033[K", "\0")
for c in data:
    if c == "\r":
        col = 0
    elif c == "\n":
        lines.append("".join(line)); line, col = [], 0
    elif c == "\0":
        del line[col:]
    else:
        line[col:col + 1] = [c]; col += 1
lines.append("".join(line))
print("\n".join(l for l in lines if l))' "$1"
}
slow_run() {  # READER: the decode into a FIFO that READER (a command) empties
  rm -f slow.fifo && mkfifo slow.fifo
  (exec 3<slow.fifo && sleep 2 && eval "$1") &
  script -qec "'$rastool' decode -f ppm big.ras slow.fifo" /dev/null >typescript.txt
  wait
}
slow_run 'cat <&3 >/dev/null'
grep -aq "of 1024 rows" typescript.txt && [ -z "$(screen typescript.txt)" ] && ok \
  || bad "a decode over a second left '$(screen typescript.txt)' on the terminal"
slow_run 'exec 3<&-'
[ "$(screen typescript.txt)" = "rastool: slow.fifo: cannot write the output: Broken pipe" ] && ok \
  || bad "a failure while the line shows: the terminal holds '$(screen typescript.txt)'"

summary rastool_progress
