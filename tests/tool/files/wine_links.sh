#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# rastool.exe under wine and a target with two hard links: its link count
# comes from the file's own information (the C run-time's stat says 1), so
# it is never replaced by a rename that would break the link. Windows has no
# lock for a rewrite in place, so such a file is refused, nothing changed;
# a file of one link is replaced.
#
#   wine_links.sh RASTOOL.EXE SAMPLE WORKDIR
set -uo pipefail
source "$(dirname "$(realpath "$0")")/../checks.sh"
exe=$(realpath "$1")
sample=$(realpath "$2")
work=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
run() { wine "$exe" "$@"; }

cp "$sample" in.ras
run decode in.ras in.ppm || exit 1
printf 'old contents\n' >old
# Each row: the command, its output.
while IFS='|' read -r command output; do
  cp old "$output" && ln -f "$output" "other-$output"
  inode=$(stat -c %i "$output")
  # shellcheck disable=SC2086
  run $command "$output" 2>err.txt
  status=$?
  check "$command, two links: refused (exit $status)" test $status = 1
  check "$command, two links: says why ($(cat err.txt))" \
    grep -q "^rastool: $output: cannot be rewritten in place safely on this system; the file is unchanged" err.txt
  check "$command, two links: still linked" \
    test "$(stat -c '%i %h' "$output" "other-$output" | sort -u)" = "$inode 2"
  check "$command, two links: unchanged" cmp -s "other-$output" old
  rm -f "other-$output"
  run $command "$output" 2>err.txt
  check "$command, one link: replaced ($(cat err.txt))" test -s "$output" -a "$(stat -c %s "$output")" -gt 100
done <<'EOF2'
encode in.ppm|out.ras
decode -f ppm in.ras|out.ppm
EOF2
summary wine_links
