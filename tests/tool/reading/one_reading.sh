#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One reading of each input.
#   opens     info, check and decode (plain, byte-encoded, and 32-bit with
#             --pad auto) open the input by its name once, as strace shows;
#             the module reads it through the name of the open descriptor.
#             Skipped (77) where strace is missing or cannot trace.
#   replaced  another file renamed over the input after it was read and
#             before the module opens it (the test build's hook): the decode
#             gives the image read first, or fails with nothing written;
#             never a mix of the two files.
#
#   one_reading.sh opens|replaced RASTOOL WORKDIR SAMPLE
set -uo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../checks.sh"
mode=$1
rastool=$(realpath "$2")
work=$3
sample=$(realpath "$4")
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

files_a_and_b || { echo "one_reading: cannot make the files"; exit 1; }

if [ "$mode" = opens ]; then
  if ! command -v strace >/dev/null || ! strace -f -o /dev/null true 2>/dev/null; then
    echo "one_reading: strace is missing or cannot trace here: skipped"
    exit 77
  fi
  # opens NAME COMMAND...: the openat calls of NAME by its name.
  opens() {
    local name=$1
    shift
    strace -f -e trace=openat -o trace.txt "$@" >/dev/null 2>&1
    grep -c "openat([^,]*, \"$name\"" trace.txt
  }
  for kind in plain rle deep; do
    f=$kind-a.ras
    for cmd in info check "decode --pad auto"; do
      # shellcheck disable=SC2086
      n=$(opens "$f" "$rastool" $cmd "$f" out.ppm)
      [ "$n" = 1 ] && ok || bad "$cmd $f: $n opens by name, want 1"
    done
    strace -f -e trace=openat -o trace.txt "$rastool" decode "$f" out.ppm >/dev/null 2>&1
    grep -q 'openat([^,]*, "/proc/self/fd/[0-9]*"' trace.txt && ok \
      || bad "decode $f: the module did not read through the descriptor's name"
    cmp -s out.ppm "$kind-a.ppm" && ok || bad "decode $f: other pixels under strace"
  done
  summary one_reading_opens
  exit
fi

for kind in plain rle deep; do
  cp "$kind-a.ras" in.ras
  cp "$kind-b.ras" other.ras
  rm -f out.ppm
  if RASTOOL_TEST_RENAME_OVER_INPUT=other.ras "$rastool" decode -q in.ras out.ppm 2>err.txt; then
    cmp -s out.ppm "$kind-a.ppm" && ok || bad "$kind: the decode is not the file read"
  else
    [ ! -e out.ppm ] && [ -s err.txt ] && ok || bad "$kind: a failed decode left output, or no word"
  fi
  # The hook ran: the input's name now holds the other file.
  cmp -s in.ras "$kind-b.ras" && ok || bad "$kind: the other file was not put in place"
done
summary one_reading_replaced
