#!/usr/bin/env bash
# The manual page made from --help: a synopsis of every command and an
# entry for each option.
#   manual.sh RASTOOL.1
set -uo pipefail
text=$(sed -e 's/\\f[BIRP]//g' -e 's/\\f.//g' -e 's/\\-/-/g' -e 's/\\,//g' -e 's/\\\///g' "$1") || exit 1
status=0
for want in '^\.SH SYNOPSIS' '^info \[--json\]' '^check ' '^decode -o DIR' \
  '^encode -o DIR' '--format=FORMAT' '--depth=DEPTH' '--output-dir=DIR' '--jobs=N' \
  '--quiet' '--verbose' '--rle' '--json' '--map' '^Exit status'; do
  grep -qe "$want" <<<"$text" || { echo "manual: no '$want'"; status=1; }
done
exit $status
