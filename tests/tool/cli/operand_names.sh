#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One name for standard input and one for standard output in every line
# that names them: "standard input" and "standard output", never "-".
#
#   operand_names.sh RASTOOL WORKDIR SAMPLE
set -uo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../checks.sh"
in_fresh_folder "$@"

printf 'hello, this is no image at all\n' >text
"$rastool" decode -q "$sample" in.ppm && cp "$sample" in.ras || exit 1
# Each row: the case, the command (run by bash, in this folder), the line
# wanted (the last on standard error; check's findings go there too).
while IFS='@' read -r name command want; do
  if [[ $command == */dev/full* ]] && [ ! -w /dev/full ]; then
    echo "operand_names: no /dev/full here: '$name' not run"
    continue
  fi
  bash -c "$command" >/dev/null 2>err.txt
  [ "$(tail -n 1 err.txt)" = "$want" ] && ok || bad "$name: '$(tail -n 1 err.txt)', want '$want'"
done <<EOF2
info of text@'$rastool' info - <text@rastool: standard input: not a Sun raster file
check of text@'$rastool' check - <text >&2@standard input: not a Sun raster file
decode of text@'$rastool' decode - out.ppm <text@rastool: standard input: not a Sun raster file
encode of text@'$rastool' encode - out.ras <text@rastool: standard input: not a PNG, PNM or PAM image
decode to a closed pipe@'$rastool' decode -f ppm in.ras - | true@rastool: standard output: cannot write the output: Broken pipe
encode to a full disk@'$rastool' encode in.ppm - >/dev/full@rastool: standard output: cannot write the output: No space left on device
decode to its own input@'$rastool' decode -f ppm in.ras - >>in.ras@rastool: standard output: is the input file in.ras
decode of standard input to itself@'$rastool' decode -f ppm - - <in.ras >>in.ras@rastool: standard output: is the input file standard input
EOF2

summary operand_names
