#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# rastool's rules for the files it writes and reads, beyond the kinds of
# target (rastool_output.sh):
#   - an output that is an input (by name, symbolic link, hard link, or in
#     a batch) is refused, nothing changed;
#   - a failed conversion leaves an existing output as it was, and a good
#     one replaces it with the mode a new file gets;
#   - a target with several links, or in a folder that takes no new file,
#     is rewritten whole or not at all, also beside a second writer (under
#     signals and past the file size limit: signals.sh);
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
source "$here/../checks.sh"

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
# Where the old contents of a file in a folder that takes no new file are
# kept while it is rewritten in place.
export XDG_STATE_HOME=$work/state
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

# ---- Atomic output ----------------------------------------------------------
head -c 5000 "$sample" >short-pixels.ras
printf 'P6\n4 4\n255\nabc' >short.ppm
for target in keep.png keep.ras; do
  printf 'precious\n' >"$target"
done
"$rastool" decode short-pixels.ras keep.png 2>/dev/null
"$rastool" encode short.ppm keep.ras 2>/dev/null
"$rastool" decode a.ras missing-dir/x.png 2>/dev/null
[ "$(cat keep.png)" = precious ] && ok || bad "a failed decode replaced the existing output"
[ "$(cat keep.ras)" = precious ] && ok || bad "a failed encode replaced the existing output"
[ -z "$(ls -A | grep '\.tmp')" ] && ok || bad "temporary files left: $(ls -A | grep '\.tmp')"
"$rastool" decode a.ras keep.png && [ "$(head -c 4 keep.png | od -An -c | tr -d ' ')" = "211PNG" ] \
  && ok || bad "a good decode replaces the existing output"
[ "$(stat -c %a keep.png)" = "$(umask -S >/dev/null; printf '%o' $((0666 & ~0$(umask))))" ] \
  && ok || bad "output mode $(stat -c %a keep.png) is not 0666 less the umask"

# ---- Targets rewritten whole: several links, a read-only folder -----------
# 6.75 MB each: a copy-in takes long enough for a second writer to meet it.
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
check "read-only folder: no kept copy left" test -z "$(find state -mindepth 1 2>/dev/null)"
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

# ---- Terminals ----------------------------------------------------------------
# on_terminal COMMAND...: runs it with a pseudo-terminal as its standard
# input, output and error; prints what it wrote and "status N".
on_terminal() {
  python3 - "$@" <<'PY'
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
