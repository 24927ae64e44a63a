#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# rastool's rules for the files it writes and reads, beyond the kinds of
# target (rastool_output.sh):
#   - an output that is an input (by name, symbolic link, hard link, or in
#     a batch) is refused, nothing changed;
#   - a target with several links, or in a folder that takes no new file,
#     is rewritten whole or not at all: under a signal, beside a second
#     writer, past the file size limit;
#   - signals (SIGPIPE and SIGXFSZ too) leave no temporary file, also in a
#     batch on four threads;
#   - a spool of standard input or a device stops where the header says the
#     file must end;
#   - a terminal on standard input, or on standard output for image data,
#     is refused;
#   - a name that says another format gets a warning;
#   - a 244-byte output name works.
# With `full-disk` (as root, which may mount a small tmpfs; exit 77 and
# skipped otherwise): a full disk leaves old outputs whole and no file.
#
# Everything happens in a fresh temporary folder, as an ordinary user: as
# root the script reruns itself as nobody.
#
#   safe_output.sh RASTOOL SAMPLE [full-disk]
set -uo pipefail
rastool=$(realpath "$1")
sample=$(realpath "$2")
mode=${3:-}
here=$(dirname "$(realpath "$0")")
py=$(command -v /usr/bin/python3 || command -v python3)
source "$here/../checks.sh"

check() {  # NAME COMMAND...
  local name=$1
  shift
  if "$@"; then ok; else bad "$name"; fi
}
# A PPM of W x H pixels, each column a colour of its own (a 24-bit raster
# file when W > 256), varied by SEED.
make_ppm() {  # W H SEED FILE
  "$py" -c '
import sys
w, h, s = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
row = bytes(v for x in range(w) for v in (x % 256, (x // 256 * 37 + x + s) % 256, (x * 3 + s * 31) % 256))
rows = b"".join(row[3 * (y % w):] + row[:3 * (y % w)] for y in range(h))
sys.stdout.buffer.write(b"P6\n%d %d\n255\n" % (w, h) + rows)' "$1" "$2" "$3" >"$4"
}
no_temporaries() {  # FOLDER...
  local left
  left=$(find "$@" "$TMPDIR" -mindepth 1 \( -name '.*.tmp*' -o -path "$TMPDIR/*" \) | head -3)
  [ -z "$left" ] || { echo "  left behind: $left"; return 1; }
}

if [ "$mode" = full-disk ]; then
  # ---- A full disk -------------------------------------------------------
  if [ "$(id -u)" != 0 ]; then
    echo "SKIP  full disk: needs root to mount a small tmpfs"
    exit 77
  fi
  work=$(mktemp -d)
  trap 'umount "$work/disk" 2>/dev/null; rm -rf "$work"' EXIT
  mkdir "$work/disk" "$work/private"
  if ! mount -t tmpfs -o size=2m tmpfs "$work/disk"; then
    echo "SKIP  full disk: cannot mount a tmpfs here"
    exit 77
  fi
  export TMPDIR=$work/private
  cd "$work" || exit 1
  make_ppm 400 400 1 big.ppm  # 480 KB, more than the disk has left
  "$rastool" encode big.ppm big.ras || exit 1
  printf 'old contents\n' >old
  for target in single links; do
    cp old disk/out.ras
    [ $target = links ] && ln disk/out.ras disk/other.ras
    head -c 1800000 /dev/zero >disk/filler 2>/dev/null
    "$rastool" encode big.ppm disk/out.ras 2>err
    check "full disk, $target: refused" test $? = 1
    if [ $target = links ]; then
      check "full disk, links: says why" grep -q "No space left on device; the file is unchanged" err
    fi
    check "full disk, $target: old contents kept" cmp -s disk/out.ras old
    [ $target = links ] && check "full disk, links: other name kept" cmp -s disk/other.ras old
    check "full disk, $target: no temporary file" no_temporaries disk
    "$rastool" decode -f ppm big.ras disk/new.ppm 2>err
    check "full disk, $target: a new file refused" grep -q "new.ppm: cannot write" err
    check "full disk, $target: a new file is not left" test ! -e disk/new.ppm
    rm -f disk/*
  done
  summary safe_output_full_disk
  exit
fi

if [ "$(id -u)" = 0 ] && [ -z "${RASTOOL_SAFE_AS_USER:-}" ]; then
  if ! command -v setpriv >/dev/null; then
    echo "SKIP  the whole test: running as root and setpriv is missing"
    exit 77
  fi
  work=$(mktemp -d)
  chmod 755 "$work"
  mkdir "$work/run" && chmod 777 "$work/run"
  cp "$sample" "$work/sample.ras" && chmod 644 "$work/sample.ras"
  mkdir "$work/files" && cp "$0" "$work/files/test.sh" && cp "$here/../checks.sh" "$work/" &&
    chmod 755 "$work/files/test.sh"
  (cd "$work/run" && RASTOOL_SAFE_AS_USER=1 setpriv --reuid=65534 --regid=65534 --clear-groups \
    bash "$work/files/test.sh" "$rastool" "$work/sample.ras")
  status=$?
  rm -rf "$work"
  exit $status
fi
[ "$(id -u)" = 0 ] && { echo "FAIL  still root"; exit 1; }
if [ -n "${RASTOOL_SAFE_AS_USER:-}" ]; then work=$(mktemp -d -p "$PWD"); else work=$(mktemp -d); fi
cd "$work" || exit 1
export TMPDIR=$work/private && mkdir -p "$TMPDIR"
umask 022

cp "$sample" a.ras
"$rastool" decode -f ppm a.ras a.ppm || exit 1

# ---- An output that is an input --------------------------------------------
# Each row: what is set up, then the command; the input must come out as it
# went in, and the message names the output.
cp a.ras ppm-named.ppm  # a raster file whose name says PPM: a batch's own output
mkdir -p batch && cp a.ppm batch/a.ras
while IFS='|' read -r name setup command output; do
  rm -rf same && mkdir same && cp a.ras a.ppm ppm-named.ppm same/ && cp -r batch same/
  (cd same && eval "$setup")
  before=$(cd same && find . -type f -exec md5sum {} + | sort)
  (cd same && eval "\"$rastool\" $command") 2>err
  status=$?
  check "same file, $name: refused" test $status = 1
  check "same file, $name: says so" grep -q "^rastool: $output: is the input file" err
  check "same file, $name: nothing changed" \
    test "$(cd same && find . -type f -exec md5sum {} + | sort)" = "$before"
done <<'EOF'
decode onto itself||decode -f ppm a.ras a.ras|a.ras
encode onto itself||encode a.ppm a.ppm|a.ppm
a symbolic link to the input|ln -s a.ras link.ras|decode -f ppm a.ras link.ras|link.ras
a hard link to the input|ln a.ppm hard.ras|encode a.ppm hard.ras|hard.ras
a batch onto its own input||decode -f ppm -o . ppm-named.ppm|./ppm-named.ppm
a batch onto another input||encode -o batch a.ppm batch/a.ras|batch/a.ras
EOF

# ---- Targets rewritten whole: several links, a read-only folder -----------
# 6.75 MB each: copying one in takes long enough for a signal to land.
make_ppm 1500 1500 1 one.ppm
make_ppm 1500 1500 2 two.ppm
"$rastool" encode one.ppm one.ras && "$rastool" encode two.ppm two.ras || exit 1

# A read-only folder with a writable file in it: rewritten in place, whole,
# and nothing else made there; a new file there is refused.
mkdir ro && cp one.ras ro/out.ras && chmod 666 ro/out.ras
inode=$(stat -c %i ro/out.ras)
chmod 555 ro
check "read-only folder: written" "$rastool" encode two.ppm ro/out.ras
check "read-only folder: the new contents" cmp -s ro/out.ras two.ras
check "read-only folder: the same file" test "$(stat -c %i ro/out.ras)" = "$inode"
check "read-only folder: nothing else there" test "$(ls -A ro)" = out.ras
"$rastool" decode -f ppm a.ras ro/new.ppm 2>err
check "read-only folder, new file: refused with the reason" grep -q "new.ppm: cannot create the file: Permission denied" err
check "read-only folder: no temporary file" no_temporaries ro
chmod 755 ro

# Two writers at once into one file with two links: the file ends as one
# of the two images, whole, every time.
mixed=0
for round in $(seq 12); do
  cp one.ras shared.ras && ln -f shared.ras shared2.ras
  "$rastool" encode one.ppm shared.ras & first=$!
  "$rastool" encode two.ppm shared2.ras & second=$!
  wait $first; a=$?
  wait $second; b=$?
  { [ $a = 0 ] && [ $b = 0 ]; } || { bad "two writers, round $round: exit $a and $b"; continue; }
  cmp -s shared.ras one.ras || cmp -s shared.ras two.ras || mixed=$((mixed + 1))
done
check "two writers: never a mix ($mixed of 12 mixed)" test $mixed = 0

# Signals at random moments of a rewrite of a file with two links: the file
# holds the old image or the new one, whole, and no temporary file is left.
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

# ---- Signals ----------------------------------------------------------------
# SIGPIPE: standard output closed early, for decode (written as it comes)
# and encode (through a spool).
"$rastool" encode one.ppm - 2>err | head -c 10 >/dev/null
check "SIGPIPE, encode to a closed pipe: no temporary file" no_temporaries .
"$rastool" decode -f ppm - - <one.ras 2>/dev/null | head -c 10 >/dev/null
check "SIGPIPE, decode to a closed pipe: no temporary file" no_temporaries .
# SIGPIPE and SIGXFSZ sent while a FIFO's spool is being read.
for signal in PIPE XFSZ; do
  rm -f in.fifo && mkfifo in.fifo
  (head -c 600 a.ras; exec sleep 30) >in.fifo &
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

# ---- Spools stop where the file must end ---------------------------------
timeout 20 "$rastool" info /dev/zero >/dev/null 2>&1
check "info /dev/zero: ends" test $? != 124
# A header for 16 x 16 at 8 bits followed by endless zeros: the image is
# read, the rest is not. Plain; byte-encoded; and byte-encoded at the most
# a stream can take (each 0x80 as "80 00", twice the image), read whole.
while read -r type stream want; do
  "$py" -c '
import struct, sys
type, stream = int(sys.argv[1]), bytes.fromhex(sys.argv[2]) * 256
sys.stdout.buffer.write(bytes([0x59, 0xA6, 0x6A, 0x95]) + struct.pack(">7I", 16, 16, 8, 256, type, 0, 0) + stream)' $type "$stream" >head.ras
  rm -f endless.pgm
  timeout 20 bash -c "cat head.ras /dev/zero | \"$rastool\" decode -f pgm - endless.pgm" 2>err
  check "type $type, $stream, then endless bytes: decoded" test $? = 0
  check "type $type, $stream, then endless bytes: the image" \
    test "$(tail -c 256 endless.pgm | od -An -v -tx1 | tr -d ' \n')" = "$(printf "$want%.0s" $(seq 256))"
done <<'EOF'
1 00 00
2 00 00
2 8000 80
EOF
check "spools: no temporary file" no_temporaries .

# ---- Terminals ----------------------------------------------------------------
# on_terminal COMMAND...: runs it with a pseudo-terminal as its standard
# input, output and error; prints what it wrote and "status N".
on_terminal() {
  "$py" - "$@" <<'PY'
import os, pty, signal, sys
signal.alarm(20)
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], sys.argv[1:])
out = b""
while True:
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    out += chunk
_, status = os.waitpid(pid, 0)
sys.stdout.write(out.decode("latin-1") + "status %d\n" % os.waitstatus_to_exitcode(status))
PY
}
while IFS='|' read -r name words args; do
  # shellcheck disable=SC2086
  said=$(on_terminal "$rastool" $args)
  check "terminal, $name: refused" grep -q "^status 2" <<<"$said"
  check "terminal, $name: one line" grep -q "^rastool: $words" <<<"$said"
done <<'EOF'
info from standard input|standard input is a terminal|info -
decode from standard input|standard input is a terminal|decode -f ppm - x.ppm
encode from standard input|standard input is a terminal|encode - x.ras
decode to standard output|will not write image data to a terminal; name an output or redirect|decode -f ppm a.ras -
encode to standard output|will not write image data to a terminal; name an output or redirect|encode a.ppm -
EOF
said=$(on_terminal "$rastool" info a.ras)
check "terminal: a named file is still read" grep -q "^status 0" <<<"$said"

# ---- Names that say another format ---------------------------------------
# Each row: the command, and whether a warning is due.
while IFS='|' read -r args output warned; do
  rm -f "$output"
  # shellcheck disable=SC2086
  "$rastool" $args "$output" 2>err
  check "name $output ($args): written" test -s "$output"
  if [ "$warned" = yes ]; then
    check "name $output ($args): warned" grep -q "^rastool: $output: warning: the name ends in" err
    check "name $output ($args): one line" test "$(wc -l <err)" = 1
  else
    check "name $output ($args): no warning" test ! -s err
  fi
done <<'EOF'
encode a.ppm|x.png|yes
encode a.ppm|x.jpg|yes
encode a.ppm|x.ras|no
encode a.ppm|x.IM8|no
encode a.ppm|x.sun|no
encode a.ppm|x|no
encode -q a.ppm|q.png|no
decode -f ppm a.ras|o.png|yes
decode -f pbm a.ras|o.ppm|yes
decode -f pam a.ras|o.pnm|yes
decode -f ppm a.ras|o.ras|yes
decode -f ppm a.ras|o.pnm|no
decode -f pnm a.ras|o.pgm|no
decode -f ppm a.ras|o.dat|no
decode -f png a.ras|o.PNG|no
decode -q -f ppm a.ras|q.png|no
EOF

# ---- Long names -------------------------------------------------------------
long=$(printf 'n%.0s' $(seq 240)).ppm
check "244-byte name: decode" "$rastool" decode -f ppm a.ras "$long"
check "244-byte name: replaced" "$rastool" decode -f ppm a.ras "$long"
long255=$(printf 'n%.0s' $(seq 251)).ras
check "255-byte name: encode" "$rastool" encode a.ppm "$long255"
check "long names: no temporary file" no_temporaries .

cd / && rm -rf "$work"
summary safe_output
