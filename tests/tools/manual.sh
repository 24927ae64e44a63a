#!/usr/bin/env bash
# The manual page made from --help: a synopsis of every command and an
# entry for each option.
#   manual.sh RASTOOL.1
set -uo pipefail
. "$(cd "$(dirname "$0")" && pwd)/checks.sh"
text=$(sed -e 's/\\f[BIRP]//g' -e 's/\\f.//g' -e 's/\\-/-/g' -e 's/\\,//g' -e 's/\\\///g' "$1") || exit 1
for want in '^\.SH SYNOPSIS' '^info \[--json\]' '^check ' '^decode -o DIR' \
  '^encode -o DIR' '--format=FORMAT' '--depth=DEPTH' '--output-dir=DIR' '--jobs=N' \
  '--quiet' '--verbose' '--rle' '--json' '--map' '^Exit status'; do
  grep -qe "$want" <<<"$text" && ok || bad "manual: no '$want'"
done
summary manual
