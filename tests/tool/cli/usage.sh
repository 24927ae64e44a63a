#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The command line: usage errors (exit 2 with one line), --help and
# --version, and getopt_long's conventions (--opt=value, options after the
# files, --, short options, values that do not fit their option).
#
#   usage.sh RASTOOL WORKDIR SAMPLE
set -uo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../checks.sh"
in_fresh_folder "$@"

# ---- Usage: exit 2 ----------------------------------------------------------
expect "no arguments" 2 "Usage" -- "$rastool"
expect "unknown command" 2 "unknown command" -- "$rastool" frobnicate x
expect "info without files" 2 "needs at least one file" -- "$rastool" info
expect "decode with one operand" 2 "needs an input and an output" -- "$rastool" decode "$sample"
expect "encode with three operands" 2 "needs an input" -- "$rastool" encode a b c
expect "unsupported --depth" 2 "unsupported --depth 16" -- "$rastool" encode --depth 16 a.ppm b.ras
expect "--depth without value" 2 "needs a value" -- "$rastool" encode a.ppm b.ras --depth
expect "unknown option" 2 "unknown option --bogus" -- "$rastool" decode --bogus "$sample" x.png
expect "option of another command" 2 "unknown option --rle" -- "$rastool" decode --rle "$sample" x.png
expect "unknown output extension" 2 "use --format" -- "$rastool" decode "$sample" out.jpg
expect "stdout without --format" 2 "needs --format" -- "$rastool" decode "$sample" -
expect "unknown --format" 2 "unknown format gif" -- "$rastool" decode --format gif "$sample" -
expect "--help" 0 "" -- "$rastool" --help
grep -q "rastool encode" out.txt && grep -q "Exit status" out.txt && ok || bad "--help text"
expect "--version" 0 "" -- "$rastool" --version
grep -Eq '^rastool [0-9]+\.[0-9]+' out.txt && ok || bad "--version text: $(cat out.txt)"

# ---- Options: getopt_long conventions ---------------------------------------
"$rastool" decode "$sample" ref.ppm
mkdir -p adir
expect "--opt=value" 0 "" -- "$rastool" decode --format=ppm "$sample" o1.out
expect "short option after the files" 0 "" -- "$rastool" decode "$sample" o2.out -f ppm
cmp -s o1.out ref.ppm && cmp -s o2.out ref.ppm && ok || bad "--format=ppm and -f ppm write PPM"
cp "$sample" ./-dash.ras
expect "-- ends the options" 0 "" -- "$rastool" decode -f ppm -- -dash.ras o3.out
expect "a file name is no format" 2 "unknown format .*rings.ras" -- "$rastool" decode -f "$sample" o4.png
expect "a file name is no depth" 2 "unsupported --depth ref.ppm" -- "$rastool" encode -d ref.ppm x.ras
expect "-j 0" 2 "--jobs takes a number from 1 to 1024, not 0" -- "$rastool" decode -o adir -j 0 "$sample"
expect "-j two" 2 "--jobs takes a number" -- "$rastool" decode -o adir --jobs=two "$sample"
# Number options at the ends of their ranges, N and N+1, and a number with
# more behind it.
while read -r option value status pattern; do
  case $option in
    --jobs) args=(-o adir "$sample") ;;
    --png-level) args=("$sample" o6.png) ;;
    --max-pixels) args=(-f pgm "$sample" o6.pgm) ;;
  esac
  expect "$option $value" "$status" "$pattern" -- "$rastool" decode "$option" "$value" "${args[@]}"
done <<'EOT'
--jobs 1 0
--jobs 1024 0
--jobs 1025 2 --jobs takes a number from 1 to 1024, not 1025$
--jobs 2x 2 --jobs takes a number from 1 to 1024, not 2x$
--png-level 0 0
--png-level 9 0
--png-level 10 2 --png-level takes a number from 0 to 9, not 10$
--max-pixels 0 2 --max-pixels takes a number of pixels from 1 up, not 0$
--max-pixels 1 1 128 x 96 pixels is more than --max-pixels 1$
--max-pixels 18446744073709551615 0
--max-pixels 18446744073709551616 2 --max-pixels takes a number of pixels from 1 up, not 18446744073709551616$
EOT
expect "unknown short option" 2 "unknown option -z" -- "$rastool" decode -z "$sample" x.png
expect "short option of another command" 2 "unknown option --depth for decode" -- "$rastool" decode -d 8 "$sample" x.png
expect "options before the command" 2 "a command comes first" -- "$rastool" -q decode "$sample" x.png
for command in info check decode encode; do
  out=()
  [ "$command" = decode ] && out=(x.ppm)
  [ "$command" = encode ] && out=(x.ras)
  expect "$command: a directory" 1 "^rastool: adir: is a directory$" -- "$rastool" $command adir "${out[@]}"
done

summary rastool_usage
