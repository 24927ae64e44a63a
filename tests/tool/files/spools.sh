#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Inputs that are no regular file, read once into a private spool, and
# outputs to standard output:
#   - decode, info and encode from standard input, a FIFO and a process
#     substitution; encode to standard output; both as filters in one pipe;
#   - a spool stops where the header says the file must end: info
#     /dev/zero ends, and a header followed by endless bytes decodes to its
#     image, plain, byte-encoded and at the most a byte-run stream can take.
# (The signals that end a spool are in signals.sh.)
#
#   spools.sh RASTOOL WORKDIR SAMPLE
set -uo pipefail
source "$(dirname "$(realpath "$0")")/../checks.sh"
in_fresh_folder "$@"
"$rastool" decode "$sample" ref.ppm || exit 1
"$rastool" encode ref.ppm o6.ras || exit 1

# ---- Pipes, both ways -------------------------------------------------------
expect "decode from standard input" 0 "" -- sh -c "'$rastool' decode - o5.ppm <'$sample'"
cmp -s o5.ppm ref.ppm && ok || bad "decode from standard input: pixels"
"$rastool" info - <"$sample" | grep -q "^standard input: 128 x 96" && ok || bad "info -"
"$rastool" encode ref.ppm - | cmp -s - o6.ras && ok \
  || bad "encode to standard output"
"$rastool" encode - - <ref.ppm | "$rastool" decode -f ppm - - | cmp -s - ref.ppm && ok \
  || bad "encode and decode as filters in one pipe"
rm -f in.fifo && mkfifo in.fifo
cat "$sample" >in.fifo &
timeout --foreground 20 "$rastool" decode in.fifo o7.ppm && cmp -s o7.ppm ref.ppm && ok || bad "decode from a FIFO"
cat "$sample" >in.fifo &
timeout --foreground 20 "$rastool" info in.fifo | grep -q "128 x 96" && ok || bad "info on a FIFO"
cat ref.ppm >in.fifo &
timeout --foreground 20 "$rastool" encode in.fifo o8.ras && cmp -s o8.ras o6.ras && ok || bad "encode from a FIFO"
timeout --foreground 20 "$rastool" decode <(cat "$sample") o9.ppm && cmp -s o9.ppm ref.ppm && ok \
  || bad "decode from a process substitution"

# ---- Spools stop where the file must end ---------------------------------
timeout 20 "$rastool" info /dev/zero >/dev/null 2>&1
check "info /dev/zero: ends" test $? != 124
# A header for 16 x 16 at 8 bits followed by endless zeros: the image is
# read, the rest is not. Plain; byte-encoded; and byte-encoded at the most
# a stream can take (each 0x80 as "80 00", twice the image), read whole.
while read -r type stream want; do
  python3 -c '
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

summary rastool_spools
