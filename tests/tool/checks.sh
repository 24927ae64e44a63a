# SPDX-License-Identifier: MIT
# The tool test scripts' shared start, sourced first thing by each (before
# the script reads or shifts its arguments: it runs the script again with
# them): a process group of the script's own, pass and fail counters and
# their summary, the status of a skipped script, ImageMagick's convert
# (empty where it is missing), and the helpers the scripts share (expect,
# raster headers, make_ppm, no_temporaries). Sourced, not run.

# A script runs as the leader of a session (and process group) of its own,
# with a guard outside its process tree. When the script or the process
# that started it is killed (CTest's timeout sends SIGKILL to the script's
# tree, which misses processes that were orphaned; ^C on a terminal ends
# only setsid), the guard kills the whole group: every rastool the script
# started, and their orphans. A script that ends by itself stops the guard;
# one ended by SIGINT, SIGTERM or SIGHUP (once its running command is done,
# as bash takes signals) passes the signal to the group.
if [ -z "${RASFLT_TOOL_GROUP:-}" ] && command -v setsid >/dev/null; then
  export RASFLT_TOOL_GROUP=new
  exec setsid --wait bash "$0" "$@"
fi
if [ "${RASFLT_TOOL_GROUP:-}" = new ]; then
  export RASFLT_TOOL_GROUP=guarded
  # Orphaned at once: the command substitution's shell ends behind it.
  group_guard=$(
    script_pid=$$ parent_pid=$PPID
    # A process is there while it takes signals or ps still lists it (the
    # parent may be another user's).
    alive() { kill -0 "$1" 2>/dev/null || ps -p "$1" >/dev/null 2>&1; }
    {
      while alive "$script_pid" && alive "$parent_pid"; do sleep 1; done
      kill -KILL -- "-$script_pid" 2>/dev/null
    } </dev/null >/dev/null 2>&1 &
    echo $!
  )
  trap 'kill "$group_guard" 2>/dev/null' EXIT
  # Ended by a signal, the script passes it to the whole group first.
  for signal in INT TERM HUP; do
    # shellcheck disable=SC2064
    trap "trap '' $signal; trap - EXIT; kill -$signal -- -$$; exit 1" $signal
  done
fi

# A script that cannot test anything here exits with this status, which
# CTest reports as skipped (the tests' SKIP_RETURN_CODE).
skip_status=77
# skip NAME REASON: says why, and ends the script as skipped.
skip() {
  echo "$1: SKIP $2"
  exit $skip_status
}

passed=0 failed=0
ok() { passed=$((passed + 1)); }
bad() { echo "FAIL  $*"; failed=$((failed + 1)); }
# check NAME COMMAND...: one check that passes as COMMAND does.
check() {
  local name=$1
  shift
  if "$@"; then ok; else bad "$name"; fi
}
# summary NAME: the counts, and the script's status.
summary() {
  echo "$1: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
im=$(command -v convert-im6.q16 || command -v convert-im6 || true)

# ---- Helpers the scripts share --------------------------------------------

# in_fresh_folder RASTOOL WORKDIR [SAMPLE]: the whole paths of rastool and
# the sample in $rastool and $sample, and a fresh WORKDIR, $work, to work
# in, with a TMPDIR and a state folder (XDG_STATE_HOME) of its own.
in_fresh_folder() {
  rastool=$(realpath "$1")
  work=$(realpath -m "$2")
  [ $# -lt 3 ] || sample=$(realpath "$3")
  rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
  export TMPDIR=$work/private && mkdir -p "$TMPDIR"
  export XDG_STATE_HOME=$work/state
}

# expect NAME STATUS STDERR-PATTERN -- COMMAND...: exit status and, for a
# failure, exactly one line on standard error matching the pattern (the
# command's output in out.txt, its errors in err.txt).
expect() {
  local name=$1 want=$2 pattern=$3
  shift 4
  "$@" >out.txt 2>err.txt
  local have=$?
  if [ "$have" != "$want" ]; then
    bad "$name: exit $have, want $want ($(head -1 err.txt))"; return
  fi
  if [ -n "$pattern" ]; then
    if ! grep -Eq -- "$pattern" err.txt; then
      bad "$name: stderr '$(head -3 err.txt)' does not match '$pattern'"; return
    fi
    if [ "$want" = 1 ] && [ "$(wc -l <err.txt)" != 1 ]; then
      bad "$name: want one line on stderr, have $(wc -l <err.txt)"; return
    fi
    if grep -Eq 'status -?[0-9]+' err.txt; then
      bad "$name: a bare status number on stderr: $(cat err.txt)"; return
    fi
  fi
  ok
}

# A raster header: ras W H DEPTH TYPE MAPTYPE MAPLENGTH (ras_length 0), and
# rasl W H DEPTH LENGTH TYPE MAPTYPE MAPLENGTH with ras_length.
be32() { printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255)))"; }
ras() {
  printf '\131\246\152\225'
  be32 "$1"; be32 "$2"; be32 "$3"; be32 0; be32 "$4"; be32 "$5"; be32 "$6"
}
rasl() {
  printf '\131\246\152\225'
  be32 "$1"; be32 "$2"; be32 "$3"; be32 "$4"; be32 "$5"; be32 "$6"; be32 "$7"
}

# make_ppm W H SEED FILE: a PPM of W x H pixels, each column a colour of its
# own (a 24-bit raster file when W > 256), varied by SEED.
make_ppm() {
  python3 -c '
import sys
w, h, s = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
row = bytes(v for x in range(w) for v in (x % 256, (x // 256 * 37 + x + s) % 256, (x * 3 + s * 31) % 256))
rows = b"".join(row[3 * (y % w):] + row[:3 * (y % w)] for y in range(h))
sys.stdout.buffer.write(b"P6\n%d %d\n255\n" % (w, h) + rows)' "$1" "$2" "$3" >"$4"
}

# files_a_and_b: from the sample, a.ppm (its pixels) and b.ppm (the same
# size, every sample changed), and of each kind of raster file, plain (8
# bits), rle (8 bits, byte-encoded) and deep (32 bits), KIND-a.ras and
# KIND-b.ras with their decodes KIND-a.ppm and KIND-b.ppm; false when one
# cannot be made.
files_a_and_b() {
  "$rastool" decode -q "$sample" a.ppm || return 1
  python3 - <<'PY' || return 1
data = open("a.ppm", "rb").read()
head_end = 0
for _ in range(4):  # P6, width, height, maxval: four fields
    while data[head_end:head_end + 1].isspace(): head_end += 1
    while not data[head_end:head_end + 1].isspace(): head_end += 1
head_end += 1
open("b.ppm", "wb").write(data[:head_end] + bytes(255 - b for b in data[head_end:]))
PY
  local kind opts
  for kind in plain rle deep; do
    case $kind in
      plain) opts=(-d 8) ;;
      rle) opts=(-d 8 --rle) ;;
      deep) opts=(-d 32) ;;
    esac
    "$rastool" encode -q "${opts[@]}" a.ppm "$kind-a.ras" &&
      "$rastool" encode -q "${opts[@]}" b.ppm "$kind-b.ras" &&
      "$rastool" decode -q "$kind-a.ras" "$kind-a.ppm" &&
      "$rastool" decode -q "$kind-b.ras" "$kind-b.ppm" || return 1
  done
}

# no_temporaries FOLDER...: nothing of rastool's temporary files or folders
# left in the folders or in TMPDIR, nor a kept copy of a file rewritten in
# place (.NAME.rastool-kept, .NAME.rastool-part) there or in the state
# folder; names what is left.
no_temporaries() {
  local left state=${XDG_STATE_HOME:-$TMPDIR}
  left=$(find "$@" "$TMPDIR" "$state" -mindepth 1 \( -name '.*.tmp*' -o -name '.*.rastool-*' \
    -o -path "$TMPDIR/*" \) 2>/dev/null | head -3)
  [ -z "$left" ] || { echo "  left behind: $left"; return 1; }
}
