#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# rastool's threads under faults and few CPUs, through a library preloaded
# below it (thread_faults.c): with no thread to be had, decode and a batch
# still write the same files, and a rewrite in place (which a signal
# handler could not wait for) is refused, nothing changed; with no memory on a thread (a PNG's deflate
# thread, a batch worker), the exit status is 1 with "not enough memory",
# never an abort, and no temporary file is left; under taskset, the threads
# started follow the CPUs allowed, and -j N still means N.
#
#   thread_faults.sh RASTOOL THREAD_FAULTS.so WORKDIR
set -uo pipefail
rastool=$(realpath "$1")
shim=$(realpath "$2")
work=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
source "$(dirname "$(realpath "$0")")/../checks.sh"

# An RGB image of many PNG bands (a band is about 256 KiB of rows), and a
# few small ones for the batches.
python3 - <<'PY'
import random
random.seed(7)
w, h = 1200, 800
rows = bytearray()
for y in range(h):
    for x in range(w):
        rows += bytes(((x + y) & 255, (x * 3) & 255, random.randrange(256)))
open("big.ppm", "wb").write(b"P6\n%d %d\n255\n" % (w, h) + bytes(rows))
PY
"$rastool" encode --depth 24 big.ppm big.ras || exit 1
for i in 1 2 3 4 5 6; do cp big.ras in$i.ras; done
"$rastool" decode big.ras want.png || exit 1

# faulty ENV... -- COMMAND: runs COMMAND with the shim and the settings.
faulty() {
  local settings=()
  while [ "$1" != -- ]; do settings+=("$1"); shift; done
  shift
  env LD_PRELOAD="$shim" "${settings[@]}" "$@"
}
# threads: the number of threads the last counted run started.
threads() { cat count.txt; }
leftovers() { find . -name '.*.tmp*' -o -name 'rastool-*' | head -1; }

# No thread can start: the same PNG, and a batch that converts every file.
faulty THREAD_FAULTS_NO_THREADS=1 -- "$rastool" decode big.ras none.png 2>err.txt
[ $? = 0 ] && cmp -s none.png want.png && ok || bad "decode without threads: $(cat err.txt)"
rm -rf out && mkdir out
faulty THREAD_FAULTS_NO_THREADS=1 -- "$rastool" decode -j 4 -o out in1.ras in2.ras in3.ras 2>err.txt
status=$?
[ $status = 0 ] && cmp -s out/in1.png want.png && cmp -s out/in3.png want.png && ok ||
  bad "batch without threads: have exit $status, $(cat err.txt)"

# No thread for the signals: a file that only a rewrite in place can write
# (two links) is refused with the reason, before any work, and left as it
# was; a handler could not wait for the rewrite.
printf 'old contents\n' >linked.ras && ln -f linked.ras linked2.ras
faulty THREAD_FAULTS_NO_THREADS=1 -- "$rastool" encode big.ppm linked.ras 2>err.txt
status=$?
[ $status = 1 ] && [ "$(cat linked2.ras)" = "old contents" ] && [ "$(stat -c %h linked.ras)" = 2 ] &&
  grep -q "^rastool: linked.ras: cannot be rewritten in place safely: no thread could be started to take signals (.*); the file is unchanged$" err.txt &&
  [ -z "$(leftovers)" ] && ok || bad "no signal thread, two links: have exit $status, $(cat err.txt)"

# No memory on any thread but the main one: exit 1 with the words, nothing
# left behind, an old output untouched.
printf 'old\n' >kept.png
faulty THREAD_FAULTS_MALLOC_ABOVE=65536 -- "$rastool" decode --png-level 1 big.ras kept.png 2>err.txt
status=$?
[ $status = 1 ] && grep -q "not enough memory" err.txt && [ "$(cat kept.png)" = old ] &&
  [ -z "$(leftovers)" ] && ok || bad "decode, no memory in a PNG thread: have exit $status, $(cat err.txt)"
rm -rf out && mkdir out
faulty THREAD_FAULTS_MALLOC_ABOVE=65536 -- "$rastool" decode -j 3 -o out in1.ras in2.ras in3.ras \
  in4.ras in5.ras in6.ras 2>err.txt
status=$?
[ $status = 1 ] && grep -q "in[1-6].png: not enough memory" err.txt && [ -z "$(leftovers)" ] &&
  ok || bad "batch, no memory in a worker: have exit $status, $(cat err.txt)"
for i in 1 2 3; do cp big.ppm in$i.ppm; done
# At 4 bits the worker holds the image's colours and indices of its own (a
# 24-bit encode of a PPM borrows the input's rows and allocates nothing).
faulty THREAD_FAULTS_MALLOC_ABOVE=65536 -- "$rastool" encode -d 4 -j 3 -o out in1.ppm in2.ppm \
  in3.ppm 2>err.txt
status=$?
[ $status = 1 ] && grep -q "in[1-3].ppm: not enough memory" err.txt && [ -z "$(leftovers)" ] &&
  ok || bad "encode batch, no memory in a worker: have exit $status, $(cat err.txt)"

# Threads by the CPUs allowed.
if ! taskset -c 0 true 2>/dev/null; then
  echo "thread_faults: SKIP the affinity cases: taskset cannot set CPU 0"
else
  # counted CPUS WANT WHAT COMMAND...: COMMAND starts WANT working threads
  # under taskset -c CPUS, beside the one that waits for signals.
  counted() {
    local cpus=$1 want=$(($2 + 1)) what=$3
    shift 3
    rm -rf out count.txt && mkdir out
    faulty THREAD_FAULTS_COUNT=count.txt -- taskset -c "$cpus" "$@" 2>err.txt
    [ $? = 0 ] && [ "$(threads)" = "$want" ] && ok ||
      bad "$what under taskset -c $cpus: have $(threads) threads, want $want; $(cat err.txt)"
  }
  counted 0 0 "PNG decode" "$rastool" decode big.ras one.png
  counted 0 0 "default batch" "$rastool" decode -o out in1.ras in2.ras in3.ras in4.ras
  counted 0 2 "batch -j 3" "$rastool" decode -j 3 -o out in1.ras in2.ras in3.ras in4.ras
  if taskset -c 0,1 true 2>/dev/null; then
    counted 0,1 1 "PNG decode" "$rastool" decode big.ras two.png
    counted 0,1 1 "default batch" "$rastool" decode -o out in1.ras in2.ras in3.ras in4.ras
  fi
  cmp -s one.png want.png && ok || bad "PNG on one CPU differs"
fi
summary thread_faults
