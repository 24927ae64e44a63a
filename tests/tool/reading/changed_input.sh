#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# An input that changes while it is read is a failure, nothing written: a
# decode's input cut or rewritten in place while the module reads it, and an
# encode's input (mapped: PNM and PNG) rewritten or cut while its bytes are
# read, through a preloaded shim that makes the change at a moment held
# fixed (change_input.c). A change after an encode's bytes were all read
# and given back changes nothing.
#
#   changed_input.sh RASTOOL SHIM WORKDIR SAMPLE
#   changed_input.sh RASTOOL SHIM WORKDIR SAMPLE trials CUTS REWRITES
# The second form changes a decode's input at random moments instead (cut
# to a random length, or rewritten by another file of the same size) and
# counts what came of each trial: no exit 0 may give an image of neither
# file. It takes about 30 ms a trial; it is not run by CTest.
set -uo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../checks.sh"
shim=$(realpath "$2")
in_fresh_folder "$1" "$3" "$4"
mode=${5:-shim}

files_a_and_b || exit 1

if [ "$mode" = trials ]; then
  cuts=$6 rewrites=$7
  # A and B large enough for the change to fall inside most decodes.
  python3 - <<'PY' || exit 1
w, h = 2048, 2048
for name, s in (("big-a.ppm", 1), ("big-b.ppm", 77)):
    row = bytes((x * 3 + c * s) * s % 256 for x in range(w) for c in range(3))
    with open(name, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        for y in range(h):
            k = 3 * y % len(row)
            f.write(row[k:] + row[:k])
PY
  for x in a b; do
    "$rastool" encode -q -d 24 big-$x.ppm $x.ras && "$rastool" decode -q $x.ras $x.want.ppm || exit 1
  done
  size=$(stat -c %s a.ras)
  # trial cut|rewrite: one decode, the input changed a random 0 to 15 ms
  # after it started; its outcome counted.
  trial() {
    cp a.ras in.ras && rm -f out.ppm && sleep 0.03
    "$rastool" decode -q in.ras out.ppm 2>err.txt &
    local pid=$!
    sleep "0.0$(printf %02d $((RANDOM % 16)))"
    if [ "$1" = cut ]; then truncate -s $((RANDOM * 32768 % size)) in.ras; else cp b.ras in.ras; fi
    wait $pid
    local status=$?
    if [ $status = 0 ]; then
      cmp -s out.ppm a.want.ppm || cmp -s out.ppm b.want.ppm && whole=$((whole + 1)) \
        || wrong=$((wrong + 1))
    else
      [ -e out.ppm ] && wrong=$((wrong + 1))
      grep -q "changed while it was read" err.txt && changed=$((changed + 1)) || other=$((other + 1))
    fi
  }
  for kind in cut rewrite; do
    [ $kind = cut ] && n=$cuts || n=$rewrites
    wrong=0 whole=0 changed=0 other=0
    for ((i = 0; i < n; ++i)); do trial $kind; done
    echo "$kind: $n trials: $wrong wrong (exit 0 and an image of neither file, or output left)," \
         "$changed refused as changed while read, $whole whole images (the change before the" \
         "reading or after the load), $other refused by what the reading found (a cut file)"
    [ $wrong = 0 ] && ok || bad "$kind: $wrong trials gave a wrong image"
  done
  summary changed_input_trials
  exit
fi

# changed NAME WANT-STATUS IN HOW WHEN -- COMMAND...: COMMAND run with IN
# changed HOW at WHEN (change_input.c); with WANT-STATUS 1, one line saying
# IN changed and no output.
changed() {
  local name=$1 want=$2 in=$3 how=$4 when=$5
  shift 6
  rm -f out.ppm out.ras
  CHANGE_INPUT=$in CHANGE_INPUT_HOW=$how CHANGE_INPUT_WHEN=$when LD_PRELOAD=$shim "$@" 2>err.txt
  local status=$?
  if [ "$want" = 0 ]; then
    [ $status = 0 ] && [ ! -s err.txt ] && ok || bad "$name: exit $status, $(cat err.txt)"
  elif [ $status = 0 ] || [ "$(cat err.txt)" != "rastool: $in: changed while it was read" ]; then
    bad "$name: exit $status, '$(cat err.txt)', want the change named"
  elif [ -e out.ppm ] || [ -e out.ras ] || ! no_temporaries .; then
    bad "$name: output left"
  else
    ok
  fi
}

# ---- decode: the module reads a file that changes under it ------------------
for kind in plain rle deep; do
  size=$(stat -c %s "$kind-a.ras")
  data=$((32 + $(od -An -tu1 -j31 -N1 "$kind-a.ras") + 256 * $(od -An -tu1 -j30 -N1 "$kind-a.ras")))
  # Each row: how, and the module's read at which the change comes (its
  # first, of the header; its first of the pixel data).
  while read -r how when; do
    cp "$kind-a.ras" in.ras
    changed "decode $kind, $how at $when" 1 in.ras "$how" "$when" -- \
      "$rastool" decode -q in.ras out.ppm
  done <<EOF
cut:$((size / 2)) read:0
cut:$((size / 2)) read:$data
rewrite:$kind-b.ras read:0
rewrite:$kind-b.ras read:$data
EOF
done

# ---- encode: the input's bytes read while the file changes -------------------
"$rastool" decode -q "$sample" a.png || exit 1
"$rastool" encode -q -d 24 a.ppm a24.ras && "$rastool" encode -q -d 8 a.ppm a8.ras || exit 1
# Each row: the input and its other version, the depth, how and when, and
# the status. A 24-bit file's rows are the PPM's own bytes, read by the
# save; an 8-bit one's are made, and the bytes given back, before it; a
# PNG is read whole before the save (and rewritten with its own bytes, of
# its own length: the change alone counts).
while read -r input other depth how when want; do
  cp "$input" "in.${input##*.}"
  [ "$how" = rewrite ] && how=rewrite:$other
  changed "encode $input -d $depth, $how at $when" "$want" "in.${input##*.}" "$how" "$when" -- \
    "$rastool" encode -q -d "$depth" "in.${input##*.}" out.ras
  if [ "$want" = 0 ]; then
    cmp -s out.ras "a$depth.ras" && ok || bad "encode $input, $how at $when: not the file as read"
  fi
done <<'EOF'
a.ppm b.ppm 24 rewrite create 1
a.ppm b.ppm 8 rewrite map 1
a.ppm b.ppm 8 rewrite create 0
a.png a.png 8 rewrite map 1
a.png a.png 8 rewrite create 0
EOF
# A mapped input cut while the save reads it: its pages are gone (SIGBUS),
# and the process ends, the temporary removed.
cp a.ppm in.ppm
rm -f out.ras
(CHANGE_INPUT=in.ppm CHANGE_INPUT_HOW=cut:100 CHANGE_INPUT_WHEN=create LD_PRELOAD=$shim \
  "$rastool" encode -q -d 24 in.ppm out.ras) 2>err.txt
status=$?
[ $status != 0 ] && grep -q "changed while it was read" err.txt && [ ! -e out.ras ] \
  && no_temporaries . && ok || bad "encode of a mapped input cut during the save: exit $status, $(cat err.txt)"

summary changed_input
