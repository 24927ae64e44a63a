#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manual page made from --help: a synopsis of every command and an
# entry for each option; with the README, the facts both must state in the
# same words (lines joined, the README's backquotes dropped).
#   manual.sh RASTOOL.1 [README.md]
set -uo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../checks.sh"
text=$(sed -e 's/\\f[BIRP]//g' -e 's/\\f.//g' -e 's/\\-/-/g' -e 's/\\,//g' -e 's/\\\///g' "$1") || exit 1
for want in '^\.SH SYNOPSIS' '^info \[--json\]' '^check ' '^decode -o DIR' \
  '^encode -o DIR' '--format=FORMAT' '--depth=DEPTH' '--output-dir=DIR' '--jobs=N' \
  '--quiet' '--verbose' '--rle' '--json' '--map' '^Exit status' '^\.SH "EXIT STATUS"' \
  '^\.SH ENVIRONMENT' '^\.B RASFLT_MODULE' '^\.B TMPDIR' '^\.SH FILES' '^\.I librasflt\.so\.0' \
  '^\.SH EXAMPLES' '^\.SH "SEE ALSO"' '^\.BR rasttopnm (1),'; do
  grep -qe "$want" <<<"$text" && ok || bad "manual: no '$want'"
done
# groff finds nothing amiss in it (as lintian asks of a packaged page).
if command -v groff >/dev/null; then
  warnings=$(groff -man -Tutf8 -ww -z "$1" 2>&1)
  [ -z "$warnings" ] && ok || bad "manual: groff warns: $warnings"
fi
if [ $# -ge 2 ]; then
  joined=$(tr -s ' \n' '  ' <<<"$text")
  readme=$(tr -d '`' <"$2" | tr -s ' \n' '  ') || exit 1
  while read -r fact; do
    grep -qF -- "$fact" <<<"$joined" && ok || bad "manual: no '$fact'"
    grep -qF -- "$fact" <<<"$readme" && ok || bad "README: no '$fact'"
  done <<'EOT'
RASFLT_MODULE alone when that is set
../lib
is cut at 50 %
0.299 R + 0.587 G + 0.114 B, rounded
below 128 of 255
Floyd-Steinberg error diffusion
each row left to right
netpbm, ImageMagick and GIMP 2.10
Pillow 9.4
EOT
fi
summary manual
