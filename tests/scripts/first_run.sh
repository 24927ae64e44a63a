#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/rastool on a tree of its own with stand-ins for cmake and
# scripts/setup (both noisy on both streams): the first call says in one
# line on standard error that it builds, and then standard output and
# standard error hold only the tool's own; a call with nothing to build adds
# nothing; three calls started at once (the stages of a pipe) configure once
# and say it once; a failed build shows its log and exits 1, without
# running the tool.
#   first_run.sh SOURCE_DIR WORK_DIR
set -uo pipefail
source_dir=$1
work=$2
failures=0
bad() { echo "first_run: $*" >&2; failures=$((failures + 1)); }
expect() { [ "$2" = "$3" ] || bad "$1: have '$2', want '$3'"; }

rm -rf "$work"
mkdir -p "$work/root/scripts" "$work/bin"
root=$work/root
cp "$source_dir/scripts/rastool" "$root/scripts/"
cat >"$root/scripts/setup" <<'EOF'
#!/usr/bin/env bash
echo "setup: noise on standard output"; echo "setup: noise on standard error" >&2
EOF
# The stand-in cmake: a configure writes build.ninja; a build writes the
# tool (which prints its arguments on standard output, and a word on
# standard error) unless FAIL_BUILD is set; `-- -n` answers as ninja does.
cat >"$work/bin/cmake" <<'EOF'
#!/usr/bin/env bash
echo "cmake $*" >>"$CALLS"
echo "cmake: noise on standard output"; echo "cmake: noise on standard error" >&2
build=$ROOT/build/release
case "$*" in
  --preset*) sleep 0.3; touch "$build/build.ninja" ;;
  *" -- -n") [ -e "$build/bin/rastool" ] && echo "ninja: no work to do." || echo "[1/1] rastool" ;;
  --build*)
    [ -n "${FAIL_BUILD:-}" ] && { echo "error: the build broke"; exit 1; }
    mkdir -p "$build/bin"
    printf '#!/bin/sh\necho "tool: $*"; echo "tool: on standard error" >&2\n' >"$build/bin/rastool"
    chmod +x "$build/bin/rastool" ;;
esac
EOF
chmod +x "$root/scripts/rastool" "$root/scripts/setup" "$work/bin/cmake"
export PATH="$work/bin:$PATH" ROOT=$root CALLS=$work/calls.txt
: >"$CALLS"

"$root/scripts/rastool" info a.ras >"$work/out" 2>"$work/err"
expect "first call's status" $? 0
expect "first call's standard output" "$(cat "$work/out")" "tool: info a.ras"
expect "first call's standard error lines" "$(wc -l <"$work/err")" 2
grep -q '^scripts/rastool: building rastool .* into build/release first: once, about' "$work/err" ||
  bad "the first call does not say what it builds and how long it takes: $(cat "$work/err")"
expect "first call's last line" "$(tail -n 1 "$work/err")" "tool: on standard error"
grep -q "setup: noise" "$root/build/release/rastool-build.log" || bad "setup's words are not in the log"

"$root/scripts/rastool" check b.ras >"$work/out" 2>"$work/err"
expect "second call's standard output" "$(cat "$work/out")" "tool: check b.ras"
expect "second call's standard error" "$(cat "$work/err")" "tool: on standard error"

# Three at once on a fresh tree: one configure, one line.
rm -rf "$root/build"
: >"$CALLS"
for i in 1 2 3; do "$root/scripts/rastool" decode "$i" >"$work/out$i" 2>"$work/err$i" & done
wait
expect "configures of three calls at once" "$(grep -c -- '--preset' "$CALLS")" 1
expect "lines saying it builds" "$(cat "$work"/err[123] | grep -c '^scripts/rastool: ')" 1
for i in 1 2 3; do expect "call $i's standard output" "$(cat "$work/out$i")" "tool: decode $i"; done

# A failed build: its log's end, a line naming the step, exit 1.
rm -rf "$root/build"
FAIL_BUILD=1 "$root/scripts/rastool" info c.ras >"$work/out" 2>"$work/err"
expect "failed build's status" $? 1
expect "failed build's standard output" "$(cat "$work/out")" ""
grep -q '^error: the build broke' "$work/err" || bad "a failed build does not show its log"
grep -q '^scripts/rastool: building rastool failed' "$work/err" || bad "a failed build does not say so"

[ $failures -eq 0 ] || exit 1
echo "first_run: one line while building, then only the tool's output"
