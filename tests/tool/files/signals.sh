#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The signals that end rastool leave no temporary file and no damaged
# output:
#   - a create of the module's output that comes after the clean-up (held
#     back by late_create.c until the tool raises the signal that ends it)
#     makes no file, for every way an encode writes by name: a new file, a
#     file replaced, a file with two links, standard output, a batch on four
#     threads.
#
#   signals.sh RASTOOL LATE_CREATE.so
set -uo pipefail
source "$(dirname "$(realpath "$0")")/../checks.sh"
rastool=$(realpath "$1")
late_create=$(realpath "$2")
py=$(command -v /usr/bin/python3 || command -v python3)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export TMPDIR=$work/private && mkdir -p "$TMPDIR"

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
# no_temporaries FOLDER...: nothing of rastool's own left in the folders or
# in TMPDIR.
no_temporaries() {
  local left
  left=$(find "$@" "$TMPDIR" -mindepth 1 \( -name '.*.tmp*' -o -path "$TMPDIR/*" \) | head -3)
  [ -z "$left" ] || { echo "  left behind: $left"; return 1; }
}
# files_of FOLDER: each file's checksum and name, to compare before and after.
files_of() { (cd "$1" && find . -type f -exec md5sum {} + | sort); }

for i in 1 2 3 4; do make_ppm 300 200 $i p$i.ppm; done
"$rastool" encode p2.ppm old.ras || exit 1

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
  check "late create, $name: each create came after the clean-up" \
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
