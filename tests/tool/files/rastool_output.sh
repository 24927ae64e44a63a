#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# rastool's output to each kind of target, existing or missing, for decode
# and encode: regular files (mode kept, replaced whole), symbolic links
# (followed), hard links, FIFOs, a socket (written in place or refused, never
# replaced), standard output (the signals' cases are in signals.sh).
# Everything happens in a fresh temporary folder, run as an
# ordinary user: as root the script reruns itself as nobody. With `device`
# it tests only a device node of its own (written in place, never replaced),
# made before that in the folder; not run as root, that case is skipped.
#
#   rastool_output.sh RASTOOL SAMPLE [device]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../checks.sh"
rastool=$(realpath "$1")
sample=$(realpath "$2")
mode=${3:-all}
name=rastool_output
[ "$mode" = device ] && name=rastool_output_device

if [ "$(id -u)" = 0 ] && [ -z "${RASTOOL_OUTPUT_AS_USER:-}" ]; then
  command -v setpriv >/dev/null || skip $name "running as root and setpriv is missing"
  work=$(mktemp -d)
  chmod 755 "$work"
  mkdir "$work/run" && chmod 777 "$work/run"
  # A null device of our own, in the folder: never a real system node.
  if [ "$mode" = device ] && ! { mknod "$work/run/null" c 1 3 && chmod 666 "$work/run/null"; }; then
    rm -rf "$work"
    skip $name "no device node could be made"
  fi
  cp "$sample" "$work/sample.ras" && chmod 644 "$work/sample.ras"
  # Run as nobody, from a copy of this script (and checks.sh one folder up)
  # the user can read.
  mkdir "$work/files" && cp "$0" "$work/files/test.sh" && cp "$here/../checks.sh" "$work/" &&
    chmod 755 "$work/files/test.sh"
  RASTOOL_OUTPUT_AS_USER=1 TMPDIR="$work/run" setpriv --reuid=65534 --regid=65534 --clear-groups \
    bash "$work/files/test.sh" "$rastool" "$work/sample.ras" "$mode" "$work/run"
  status=$?
  rm -rf "$work"
  exit $status
fi
if [ "$(id -u)" = 0 ]; then
  echo "$name: FAIL still root"
  exit 1
fi
if [ "$mode" = device ] && [ -z "${RASTOOL_OUTPUT_AS_USER:-}" ]; then
  skip $name "not run as root: no device node of its own can be made"
fi
# A folder of its own, unless the root run above made one (and removes it).
work=${4:-}
[ -n "$work" ] || { work=$(mktemp -d) && own_work=$work; }
# finish: removes the folder this run made, and ends with the summary's status.
finish() {
  local status=$?
  [ -n "${own_work:-}" ] && cd / && rm -rf "$own_work"
  exit $status
}
cd "$work" || exit 1
export TMPDIR=$work/private && mkdir -p "$TMPDIR"
umask 022

inode() { stat -c %i "$1"; }

"$rastool" decode "$sample" want.ppm || exit 1
"$rastool" encode want.ppm want.ras || exit 1

# convert COMMAND TARGET: decode the sample to TARGET (.ppm), or encode
# want.ppm to it.
convert() {
  if [ "$1" = decode ]; then
    "$rastool" decode -f ppm "$sample" "$2"
  else
    "$rastool" encode want.ppm "$2"
  fi
}
want_of() { [ "$1" = decode ] && echo want.ppm || echo want.ras; }

# A device node: written in place, never replaced.
if [ "$mode" = device ]; then
  for command in decode encode; do
    check "$command: device" convert $command null
    check "$command: device still a device" test -c null
  done
  summary $name
  finish
fi

for command in decode encode; do
  want=$(want_of $command)
  if [ $command = decode ]; then convert_args=(decode -f ppm "$sample"); else convert_args=(encode want.ppm); fi
  # A missing file: created with 0666 less the umask.
  rm -f new.out
  check "$command: missing file" convert $command new.out
  check "$command: missing file has the data" cmp -s new.out "$want"
  check "$command: missing file mode" test "$(stat -c %a new.out)" = 644
  for mask in 077 002; do
    rm -f new.out
    (umask $mask && convert $command new.out)
    mode=$(printf %o $((0666 & ~0$mask)))
    check "$command: missing file under umask $mask has mode $mode" test "$(stat -c %a new.out)" = "$mode"
  done

  # An existing file with one link: replaced whole, its mode kept.
  printf 'old\n' >old.out && chmod 600 old.out
  check "$command: existing file" convert $command old.out
  check "$command: existing file has the data" cmp -s old.out "$want"
  check "$command: existing file keeps mode 600" test "$(stat -c %a old.out)" = 600
  # Set-user-id and set-group-id bits are kept as well.
  for mode in 4751 2640; do
    printf 'old\n' >setid.out && chmod $mode setid.out
    check "$command: existing file of mode $mode" convert $command setid.out
    check "$command: existing file keeps mode $mode" test "$(stat -c %a setid.out)" = $mode
  done

  # Links to a file of someone else's planted beside the target under the
  # names a temporary file of the tool's once took: none is followed, and
  # the output goes to a folder of its own.
  printf 'precious\n' >victim.txt
  rm -f planted.out
  bash -c 'for s in 0 1 2 3; do for a in 0 1 2 3; do ln -s victim.txt ".planted.out.tmp$$-$s-$a"; done; done
    exec "$@"' planted "$rastool" "${convert_args[@]}" planted.out
  check "$command: planted temporary names" cmp -s planted.out "$want"
  check "$command: planted links not followed" test "$(cat victim.txt)" = precious
  check "$command: planted links left alone" test "$(find . -maxdepth 1 -name '.planted.out.tmp*' -type l | wc -l)" = 16
  rm -f .planted.out.tmp*

  # A symbolic link to an existing file and a dangling one: followed.
  printf 'old\n' >target.out && chmod 640 target.out
  ln -sf target.out link.out
  check "$command: symlink" convert $command link.out
  check "$command: symlink still a link" test -L link.out
  check "$command: symlink's target has the data" cmp -s target.out "$want"
  check "$command: symlink's target keeps mode 640" test "$(stat -c %a target.out)" = 640
  rm -f absent.out && ln -sf absent.out dangling.out
  check "$command: dangling symlink" convert $command dangling.out
  check "$command: dangling symlink still a link" test -L dangling.out
  check "$command: dangling symlink's target made" cmp -s absent.out "$want"
  # Absolute links, and a relative one in another folder (relative to it).
  printf 'old\n' >abs-target.out && chmod 640 abs-target.out
  ln -sf "$PWD/abs-target.out" abs-link.out
  check "$command: absolute symlink" convert $command abs-link.out
  check "$command: absolute symlink still a link" test -L abs-link.out
  check "$command: absolute symlink's target has the data" cmp -s abs-target.out "$want"
  check "$command: absolute symlink's target keeps mode 640" test "$(stat -c %a abs-target.out)" = 640
  mkdir -p sub && rm -f abs-absent.out && ln -sf "$PWD/abs-absent.out" sub/abs-dangling.out
  check "$command: dangling absolute symlink" convert $command sub/abs-dangling.out
  check "$command: dangling absolute symlink's target made" cmp -s abs-absent.out "$want"
  rm -f rel-absent.out && ln -sf ../rel-absent.out sub/rel.out
  check "$command: dangling symlink in a folder" convert $command sub/rel.out
  check "$command: its target made beside the folder" cmp -s rel-absent.out "$want"

  # A file with two links: written in place, both names see the data.
  printf 'old old old old old old old old old old old old old old old\n' >first.out
  rm -f second.out && ln first.out second.out
  before=$(inode first.out)
  check "$command: hard link" convert $command second.out
  check "$command: hard link written in place" test "$(inode second.out)" = "$before"
  check "$command: hard link's other name has the data" cmp -s first.out "$want"
  # One longer than the output: cut to the output's length.
  head -c $(($(wc -c <"$want") + 5000)) /dev/zero | tr '\0' x >first.out
  check "$command: long hard-linked file" convert $command second.out
  check "$command: long hard-linked file holds the data alone" cmp -s first.out "$want"

  # A FIFO: written in place, still a FIFO afterwards.
  rm -f pipe.out && mkfifo pipe.out
  cat pipe.out >from-pipe &
  reader=$!
  check "$command: fifo" timeout --foreground 20 "$rastool" "${convert_args[@]}" pipe.out
  wait $reader
  check "$command: fifo still a fifo" test -p pipe.out
  check "$command: fifo delivered the data" cmp -s from-pipe "$want"

  # A socket cannot be opened: refused, left alone.
  rm -f sock.out
  python3 -c 'import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' sock.out
  convert $command sock.out 2>err.txt
  check "$command: socket refused" test $? = 1
  check "$command: socket names the reason" grep -q "sock.out: cannot open it for writing" err.txt
  check "$command: socket still a socket" test -S sock.out

  # A directory is refused.
  mkdir -p dir.out
  convert $command dir.out 2>err.txt
  check "$command: directory refused" grep -q "dir.out: is a directory" err.txt

  # Standard output, through a pipe.
  if [ $command = decode ]; then
    "$rastool" decode -f ppm "$sample" - | cat >stdout.out
  else
    "$rastool" encode want.ppm - | cat >stdout.out
  fi
  check "$command: standard output" cmp -s stdout.out "$want"
  check "$command: no temporary files left" no_temporaries .
done

# Batches: more files than rastool holds temporary files at once, and names
# of several dots or a leading one (the stem loses the last extension only).
mkdir -p many many.out
for i in $(seq 300); do cp want.ras many/f$i.ras; done
"$rastool" decode -q -o many.out -f ppm many/*.ras 2>err.txt
status=$?
check "a 300-file batch: exit $status, $(head -1 err.txt)" test $status = 0
check "a 300-file batch writes each file" test "$(find many.out -name 'f*.ppm' | wc -l)" = 300
check "a 300-file batch: the last file's data" cmp -s many.out/f300.ppm want.ppm
mkdir -p dots dots.out sub.d
cp want.ras dots/a.b.ras && cp want.ras dots/.hidden.ras && cp want.ras dots/.plain && cp want.ras sub.d/bare
cp want.ppm dots/c.d.ppm
"$rastool" decode -o dots.out -f ppm dots/a.b.ras dots/.hidden.ras dots/.plain sub.d/bare \
  && "$rastool" encode -o dots.out dots/c.d.ppm
check "batch names: $(cd dots.out && ls -A | tr '\n' ' ')" \
  test "$(cd dots.out && ls -A | LC_ALL=C sort | tr '\n' ' ')" = ".hidden.ppm .plain.ppm a.b.ppm bare.ppm c.d.ras "
check "batch names: the data" cmp -s dots.out/a.b.ppm want.ppm

# A failed conversion leaves an existing file alone, a hard-linked one too.
printf 'precious\n' >keep.out && ln -f keep.out keep2.out
printf 'P6\n4 4\n255\nabc' >short.ppm
"$rastool" encode short.ppm keep.out 2>/dev/null
check "failed encode leaves a hard-linked file alone" test "$(cat keep.out)" = precious
"$rastool" decode -f ppm short.ppm keep.out 2>/dev/null
check "failed decode leaves a hard-linked file alone" test "$(cat keep.out)" = precious
check "no temporary files after failures" no_temporaries .

summary $name
finish
