#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The fault sweep below rastool: with the fault layer (fault_shim.c) loaded,
# the Nth call of each function it wraps fails, for N = 1, 2, ... until a
# run ends with no fault fired, in each scenario: decode and encode into a
# new file, over an existing one, into a file with two links, and decode
# from standard input; and into a file with two links with the private
# temporary folder on another file system (/dev/shm), where the copy goes
# by reads and writes, not copy_file_range. Every run must end with exit 1 and a reason, or exit
# 0 and the right output; never a temporary file left, never an old output
# changed by a run that failed. Then the rewrites in place again with every
# call from the Nth on failing (a disk gone bad), where the old contents may
# not go back: a run may then change the file only if its words name a
# kept copy that holds them, and one that left the file as it was must say
# so ("the file is unchanged"), not that they could not be put back.
#
#   fault_sweep.sh RASTOOL SHIM WORK
set -uo pipefail
rastool=$(realpath "$1")
shim=$(realpath "$2")
work=$3
source "$(dirname "$0")/../checks.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
export TMPDIR=$work/private
mkdir -p "$TMPDIR"
apart=
if [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$(stat -fc %T /dev/shm)" != "$(stat -fc %T .)" ]; then
  apart=$(mktemp -d /dev/shm/fault-sweep.XXXXXX)
  trap 'rm -rf "$apart"' EXIT
fi

# A small image of many colours, and what each direction should give.
python3 -c '
import sys
w, h = 23, 17
rows = bytes((x * 7 + y * 13 + c * 91) % 256 for y in range(h) for x in range(w) for c in range(3))
sys.stdout.buffer.write(b"P6\n%d %d\n255\n" % (w, h) + rows)' >in.ppm
"$rastool" encode in.ppm in.ras || exit 1
"$rastool" decode -f ppm in.ras want.ppm || exit 1
cp in.ras want.ras
printf 'the old contents, which a failed run must leave as they are\n' >old

# prepare SCENARIO: the target as the scenario starts.
prepare() {
  rm -rf run "$TMPDIR" && mkdir run "$TMPDIR"
  [ -n "$apart" ] && rm -rf "${apart:?}"/*
  case $1 in
    *-over) cp old run/out ;;
    *-links*) cp old run/out && ln run/out run/other ;;
  esac
}
# kept_copy: the kept copy of run/out that the words name, if any (from the
# work folder).
kept_copy() { sed -n "s|.* are kept in $(realpath .)/\(.*\)$|\1|p" err | head -1; }
# convert SCENARIO: the conversion, run under the fault layer.
convert() {
  case $1 in
    decode-stdin) "$rastool" decode -f ppm - run/out <in.ras ;;
    decode-links-apart) TMPDIR=$apart "$rastool" decode -f ppm in.ras run/out ;;
    decode-*) "$rastool" decode -f ppm in.ras run/out ;;
    encode-*) "$rastool" encode in.ppm run/out ;;
  esac
}
# judge SCENARIO STATUS FUNCTION: empty when the run's outcome is an
# allowed one, else what is wrong.
judge() {
  local scenario=$1 status=$2 function=$3 want
  [[ $scenario == decode-* ]] && want=want.ppm || want=want.ras
  local left kept
  kept=$(kept_copy)
  left=$(find run private $apart \( -name '.*.tmp*' -o -name '.*.rastool-*' -o -path 'private/*' \
    -o -path "$apart/*" \) -a ! -path "${kept%/*}*" | head -1)
  [ -n "$left" ] && { echo "temporary file left: $left"; return; }
  case $status in
    0)
      cmp -s run/out $want || { echo "exit 0, wrong output"; return; }
      [[ $scenario == *-links* ]] && ! cmp -s run/other $want && echo "exit 0, other link not written"
      ;;
    1)
      grep -Eq '^rastool: .*[^ :]$' err || { echo "exit 1 without a reason: $(head -c 200 err)"; return; }
      [ "$function" = malloc ] && grep -q 'No such file' err &&
        { echo "a failed allocation worded as a missing file: $(head -c 200 err)"; return; }
      case $scenario in
        *-new | decode-stdin) [ -e run/out ] && echo "exit 1, output made" ;;
        *-over) cmp -s run/out old || echo "exit 1, old output changed" ;;
        *-links*)
          if [ -n "$kept" ] && ! cmp -s "$kept" old; then
            echo "exit 1, the words name a kept copy that is not the old file: $(head -c 200 err)"
          elif cmp -s run/out old && cmp -s run/other old; then
            ! grep -q 'could not be put back' err ||
              echo "exit 1, the file unchanged but the words say otherwise: $(head -c 200 err)"
          elif [ -z "$kept" ]; then
            echo "exit 1, old output changed"
          fi
          ;;
      esac
      ;;
    *) echo "exit $status: $(head -c 200 err)" ;;
  esac
}

runs=0 cleanly=0 succeeded=0 bad_runs=0
scenarios=(decode-new decode-over decode-links decode-stdin encode-new encode-over encode-links)
[ -n "$apart" ] && scenarios+=(decode-links-apart)
# A scenario with "+" fails every call from the Nth on.
scenarios+=(decode-links+ encode-links+)
[ -n "$apart" ] && scenarios+=(decode-links-apart+)
for plan in "${scenarios[@]}"; do
  scenario=${plan%+} onward=${plan#"$scenario"}
  functions=(malloc read write lseek ftruncate rename close fallocate open copy_file_range fsync
             fread fwrite fclose)
  [ -n "$onward" ] && functions=(read write lseek ftruncate copy_file_range fsync)
  for function in "${functions[@]}"; do
    for ((n = 1; n < 5000; ++n)); do
      prepare $scenario
      rm -f fired
      RASFLT_FAULT=$function:$n$onward RASFLT_FAULT_LOG=$work/fired LD_PRELOAD=$shim \
        convert $scenario >/dev/null 2>err
      status=$?
      grep -q fired fired 2>/dev/null || break  # every call of it ran: this one is done
      runs=$((runs + 1))
      wrong=$(judge $scenario $status $function)
      if [ -z "$wrong" ]; then
        ok
        [ $status = 0 ] && succeeded=$((succeeded + 1)) || cleanly=$((cleanly + 1))
      else
        bad_runs=$((bad_runs + 1))
        bad "$plan, $function call $n: $wrong"
      fi
    done
  done
done
echo "fault sweep below rastool: $runs runs, $cleanly failed cleanly, $succeeded succeeded," \
     "$bad_runs bad"
[ $runs -gt 100 ] || bad "too few runs: the fault layer was not loaded"
summary fault_sweep
