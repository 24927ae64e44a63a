#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The signals that end rastool (SIGINT, SIGTERM, SIGHUP, and SIGPIPE and
# SIGXFSZ) leave no temporary file and no damaged output:
#   - a rewrite in place of a file with two links, ended at random moments,
#     holds the old image or the new one, whole; a write past the file size
#     limit fails (SIGXFSZ is handled), the old contents kept;
#   - a spool of a FIFO's input ended by each signal, and standard output
#     closed early (SIGPIPE), leave nothing;
#   - a batch on four threads ended at random moments leaves nothing;
#   - a create of the module's output that comes after the clean-up (held
#     back by late_create.c until the tool raises the signal that ends it)
#     makes no file, for every way an encode writes by name: a new file, a
#     file replaced, a file with two links, standard output, a batch on four
#     threads.
#
#   signals.sh RASTOOL WORKDIR LATE_CREATE.so
set -uo pipefail
source "$(dirname "$(realpath "$0")")/../checks.sh"
late_create=$(realpath "$3")
in_fresh_folder "$1" "$2"

# files_of FOLDER: each file's checksum and name, to compare before and after.
files_of() { (cd "$1" && find . -type f -exec md5sum {} + | sort); }

for i in 1 2 3 4; do make_ppm 300 200 $i p$i.ppm; done
"$rastool" encode p2.ppm old.ras || exit 1
make_ppm 1500 1500 1 one.ppm
make_ppm 1500 1500 2 two.ppm
"$rastool" encode one.ppm one.ras && "$rastool" encode two.ppm two.ras || exit 1

# ---- A rewrite in place -----------------------------------------------------
# one.ras and two.ras, 6.75 MB each: copying one in takes long enough for a
# signal to land. Signals at random moments of a rewrite of a file with two
# links: the file holds the old image or the new one, whole, and no
# temporary file is left.
damaged=0 trials=0
for signal in TERM INT HUP; do
  for delay in 0 0.004 0.008 0.012 0.016 0.02 0.024 0.028 0.032 0.036; do
    cp one.ras linked.ras && ln -f linked.ras linked2.ras
    "$rastool" encode two.ppm linked.ras 2>/dev/null & job=$!
    sleep $delay
    kill -$signal $job 2>/dev/null
    wait $job 2>/dev/null
    trials=$((trials + 1))
    cmp -s linked2.ras one.ras || cmp -s linked2.ras two.ras || damaged=$((damaged + 1))
  done
done
check "signals during a rewrite: never damaged ($damaged of $trials)" test $damaged = 0
check "signals during a rewrite: no temporary file" no_temporaries .

# The file size limit: a write past it fails (SIGXFSZ is handled), the old
# contents stay, no temporary file.
cp one.ras limited.ras && ln -f limited.ras limited2.ras
(ulimit -f 100; "$rastool" encode two.ppm limited.ras) 2>err
check "file size limit, two links: refused" test $? = 1
check "file size limit, two links: old contents" cmp -s limited.ras one.ras
(ulimit -f 100; "$rastool" decode -f ppm one.ras limited.ppm) 2>err
check "file size limit, new file: refused" grep -q "limited.ppm: cannot write" err
check "file size limit, new file: not left" test ! -e limited.ppm
check "file size limit: no temporary file" no_temporaries .

# ---- Spools and pipes --------------------------------------------------------
# Signals: a decode waits on a FIFO input that is half written (its spool in
# TMPDIR exists) and is ended by each signal; nothing may be left behind.
for signal in INT TERM HUP; do
  rm -f in.fifo && mkfifo in.fifo
  (head -c 600 one.ras; exec sleep 30) >in.fifo &
  writer=$!
  "$rastool" decode in.fifo sig.ppm 2>/dev/null &
  job=$!
  for _ in $(seq 100); do [ -n "$(ls -A "$TMPDIR")" ] && break; sleep 0.05; done
  check "SIG$signal: the spool file exists while reading" test -n "$(ls -A "$TMPDIR")"
  kill -$signal $job
  wait $job
  check "SIG$signal: ended by the signal" test $? -gt 128
  kill $writer 2>/dev/null
  wait $writer 2>/dev/null
  check "SIG$signal: spool file removed" test -z "$(ls -A "$TMPDIR")"
  check "SIG$signal: no output" test ! -e sig.ppm
done

# SIGPIPE: standard output closed early, for decode (written as it comes)
# and encode (through a spool).
"$rastool" encode one.ppm - 2>err | head -c 10 >/dev/null
check "SIGPIPE, encode to a closed pipe: no temporary file" no_temporaries .
"$rastool" decode -f ppm - - <one.ras 2>/dev/null | head -c 10 >/dev/null
check "SIGPIPE, decode to a closed pipe: no temporary file" no_temporaries .
# SIGPIPE and SIGXFSZ sent while a FIFO's spool is being read.
for signal in PIPE XFSZ; do
  rm -f in.fifo && mkfifo in.fifo
  (head -c 600 one.ras; exec sleep 30) >in.fifo &
  writer=$!
  "$rastool" decode -f ppm in.fifo sig.ppm 2>/dev/null &
  job=$!
  for _ in $(seq 100); do [ -n "$(ls -A "$TMPDIR")" ] && break; sleep 0.05; done
  kill -$signal $job
  wait $job 2>/dev/null
  check "SIG$signal while spooling: ended by the signal" test $? -gt 128
  kill $writer 2>/dev/null
  wait $writer 2>/dev/null
  check "SIG$signal while spooling: no temporary file" no_temporaries .
done
# A batch on four threads, ended at random moments: nothing left.
make_ppm 700 700 3 batch.ppm
mkdir -p many && for i in $(seq 24); do cp batch.ppm many/p$i.ppm; done
left=0 trials=0
for signal in INT TERM HUP; do
  for delay in 0 0.003 0.006 0.009 0.012 0.015 0.018 0.021 0.024 0.027; do
    rm -rf out && mkdir out
    "$rastool" encode -q -j 4 -o out many/*.ppm 2>/dev/null & job=$!
    sleep $delay
    kill -$signal $job 2>/dev/null
    wait $job 2>/dev/null
    trials=$((trials + 1))
    no_temporaries out >/dev/null || left=$((left + 1))
    rm -rf "${TMPDIR:?}"/*
  done
done
check "signals in a batch on four threads: no temporary file ($left of $trials left one)" test $left = 0

# ---- A create that comes after the clean-up -----------------------------
# Each row: the case, its set-up in a fresh folder, how many creates to
# wait for, the command. The signal comes while every create waits; the
# creates go on only once the tool has cleaned up.
while IFS='|' read -r name setup creates command; do
  rm -rf late ready log "${TMPDIR:?}"/* && mkdir late
  (cd late && eval "$setup")
  before=$(files_of late)
  # shellcheck disable=SC2086
  (cd late && LATE_CREATE_READY=$work/ready LATE_CREATE_LOG=$work/log LD_PRELOAD=$late_create \
    exec "$rastool" $command -q) >/dev/null 2>&1 &
  job=$!
  for _ in $(seq 600); do
    [ "$(cat ready 2>/dev/null | wc -l)" -ge "$creates" ] && break
    kill -0 $job 2>/dev/null || break
    sleep 0.05
  done
  check "late create, $name: the creates were held back" test "$(cat ready 2>/dev/null | wc -l)" = "$creates"
  kill -TERM $job 2>/dev/null
  wait $job
  status=$?
  check "late create, $name: ended by the signal (exit $status)" test $status = 143
  check "late create, $name: each create came after the clean-up ($(tr '\n' ' ' <log))" \
    test "$(head -n 1 log 2>/dev/null)" = released -a "$(grep -c '^created\|^refused' log)" = "$creates"
  check "late create, $name: nothing left" no_temporaries late
  check "late create, $name: the old files as they were" test "$(files_of late)" = "$before"
done <<'EOF'
a new file|:|1|encode ../p1.ppm out.ras
a file replaced|cp ../old.ras out.ras|1|encode ../p1.ppm out.ras
a file with two links|cp ../old.ras out.ras && ln out.ras other.ras|1|encode ../p1.ppm out.ras
standard output|:|1|encode ../p1.ppm -
a batch on four threads|mkdir out|4|encode -j 4 -o out ../p1.ppm ../p2.ppm ../p3.ppm ../p4.ppm
EOF

summary rastool_signals
