#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A rewrite in place (a file with two links) that every ending of the
# process leaves whole. hold_copy.c holds the copy at a chosen moment, and
# the process is ended there: by a signal from outside (each kind, sent
# with kill), by a fault or std::terminate or abort() on another thread or
# on the copying thread itself, or by SIGKILL. Each row: the case, the
# moment held, what the held thread then does, the signal the test sends,
# the signal the process must die by (its wait status, as a parent sees it,
# not an exit status above 128; within a minute: none hangs), and what the
# file must hold afterwards:
#   new        the new contents, whole (the ending waited for the copy);
#   old        the old contents (put back, or never touched);
#   kept       anything (SIGKILL), but the old contents are in the kept copy
#              beside it, named after it, synced before the file was
#              touched; the next rastool that writes the file names it.
# No row leaves a temporary file or folder; none but a `kept` row leaves a
# kept copy. (Without a signal thread no rewrite in place starts:
# platform/thread_faults.sh.)
#
#   rewrite_endings.sh RASTOOL WORKDIR HOLD_COPY.so
set -uo pipefail
source "$(dirname "$(realpath "$0")")/../checks.sh"
hold=$(realpath "$3")
in_fresh_folder "$1" "$2"

make_ppm 400 300 1 one.ppm
make_ppm 400 300 2 two.ppm
"$rastool" encode one.ppm old.ras && "$rastool" encode two.ppm new.ras || exit 1
kept=.out.ras.rastool-kept/out.ras

# held AT THEN SIGNAL: runs `rastool encode two.ppm out.ras` under the shim
# (under `ulimit -v $limit` where that is set), sends SIGNAL (- for none)
# once the copy is held, and prints how the process ended: "signal N" or
# "exit N", from its wait status.
export limit=
held() {
  python3 - "$hold" "$@" "$rastool" encode two.ppm out.ras <<'PY'
import os, signal, subprocess, sys, time
shim, at, then, send, argv = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
if os.environ.get("limit"):
    argv = ["bash", "-c", 'ulimit -v %s && exec "$@"' % os.environ["limit"], "rastool"] + argv
env = dict(os.environ, LD_PRELOAD=shim, HOLD_COPY_TARGET="out.ras", HOLD_COPY_AT=at,
           HOLD_COPY_THEN=then, HOLD_COPY_READY="ready", HOLD_COPY_LOG="log")
child = subprocess.Popen(argv, env=env, stderr=open("err", "wb"))
for _ in range(3000):
    if os.path.exists("ready") or child.poll() is not None:
        break
    time.sleep(0.01)
if send != "-" and child.poll() is None:
    os.kill(child.pid, int(send))
try:
    status = child.wait(timeout=60)
except subprocess.TimeoutExpired:
    child.kill()
    child.wait()
    print("hung")
    sys.exit()
print("signal %d" % -status if status < 0 else "exit %d" % status)
PY
}

while IFS='|' read -r name at then send dies want; do
  rm -rf out.ras other.ras .out.ras.* ready log err "${TMPDIR:?}"/*
  cp old.ras out.ras && ln out.ras other.ras
  number=-
  [ "$send" = - ] || number=$(kill -l "$send")
  have=$(held "$at" "$then" "$number")
  check "$name: held ($(cat ready 2>/dev/null | tr '\n' ' '))" test "$(head -n 1 ready 2>/dev/null)" = held
  check "$name: died by SIG$dies, have $have" test "$have" = "signal $(kill -l "$dies")"
  check "$name: still one file of two links" test "$(stat -c %h out.ras)" = 2
  case $want in
    new | old)
      check "$name: the $want contents, whole" cmp -s out.ras $want.ras
      check "$name: no kept copy left" test ! -e .out.ras.rastool-kept
      check "$name: nothing left" no_temporaries .
      ;;
    kept)
      check "$name: the old contents kept in $kept" cmp -s $kept old.ras
      # Before the file changed: the copy synced, its folder named, and
      # that name synced in the file's folder.
      before=$(sed '/^changed$/q' log)
      check "$name: the copy synced before the file changed" \
        grep -q "^fsync $work/.out.ras.rastool-part/out.ras$" <<<"$before"
      check "$name: the copy's folder synced before the file changed" \
        grep -q "^fsync $work/.out.ras.rastool-part$" <<<"$before"
      check "$name: the copy named before the file changed" \
        grep -q "^rename .*/.out.ras.rastool-part .*/.out.ras.rastool-kept$" <<<"$before"
      check "$name: its name synced before the file changed" \
        test "$(grep -A 9 '^rename' <<<"$before" | grep -c "^fsync $work$")" = 1
      cp out.ras left.ras
      # The next rewrite in place names the copy and leaves both as they are.
      "$rastool" encode one.ppm out.ras 2>err
      status=$?
      check "$name: the next rewrite refused" test $status = 1
      check "$name: the next rewrite names the copy ($(cat err))" \
        grep -q "^rastool: out.ras: .*$work/$kept" err
      check "$name: the file left as it was" cmp -s out.ras left.ras
      check "$name: the copy left as it was" cmp -s $kept old.ras
      # A file of one link, replaced whole, still names it.
      rm other.ras
      "$rastool" encode one.ppm out.ras 2>err
      status=$?
      check "$name: replaced, one link" test $status = 0
      check "$name: a replacement names the copy ($(cat err))" \
        grep -q "^rastool: out.ras: warning: .*$work/$kept" err
      check "$name: the copy still there" cmp -s $kept old.ras
      ;;
    untouched)
      check "$name: the file untouched" cmp -s out.ras old.ras
      rm -rf "${TMPDIR:?}"/*
      "$rastool" encode two.ppm out.ras 2>err
      status=$?
      check "$name: the next rewrite goes ahead, silently ($(cat err))" test $status = 0 -a ! -s err
      check "$name: the next rewrite is whole" cmp -s other.ras new.ras
      check "$name: nothing left after the next rewrite" no_temporaries .
      check "$name: no copy left after the next rewrite" test ! -e .out.ras.rastool-part
      ;;
  esac
  # BUS from outside is no input file cut short.
  [ "$send" = BUS ] && check "$name: no input blamed ($(cat err))" test ! -s err
done <<'EOF'
SIGTERM while half written|write|wait|TERM|TERM|new
SIGINT while half written|write|wait|INT|INT|new
SIGHUP while half written|write|wait|HUP|HUP|new
SIGQUIT while half written|write|wait|QUIT|QUIT|new
SIGUSR1 while half written|write|wait|USR1|USR1|new
SIGUSR2 while half written|write|wait|USR2|USR2|new
SIGALRM while half written|write|wait|ALRM|ALRM|new
SIGPIPE while half written|write|wait|PIPE|PIPE|new
SIGXFSZ while half written|write|wait|XFSZ|XFSZ|new
SIGRTMIN+3 while half written|write|wait|RTMIN+3|RTMIN+3|new
SIGBUS sent while half written|write|wait|BUS|BUS|new
SIGSEGV sent while half written|write|wait|SEGV|SEGV|new
SIGABRT sent while half written|write|wait|ABRT|ABRT|new
SIGTERM while syncing|fsync|wait|TERM|TERM|new
SIGTERM while the old contents are copied aside|keep|wait|TERM|TERM|old
SIGSEGV on another thread|write|segv-apart|-|SEGV|new
SIGBUS on another thread|write|bus-apart|-|BUS|new
std::terminate on another thread|write|terminate-apart|-|ABRT|new
abort() on another thread|write|abort-apart|-|ABRT|new
SIGSEGV on the copying thread|write|segv|-|SEGV|old
SIGBUS on the copying thread|write|bus|-|BUS|old
std::terminate on the copying thread|write|terminate|-|ABRT|old
abort() on the copying thread|write|abort|-|ABRT|old
SIGKILL while half written|write|wait|KILL|KILL|kept
SIGKILL while syncing|fsync|wait|KILL|KILL|kept
SIGKILL while the old contents are copied aside|keep|wait|KILL|KILL|untouched
EOF

# Links planted under the kept copy's names, to a folder with a file of the
# target's name in it: never followed (nothing there removed or written),
# left alone; the rewrite is refused, the file as it was.
for planted in .out.ras.rastool-part .out.ras.rastool-kept; do
  rm -rf out.ras other.ras .out.ras.* victim "${TMPDIR:?}"/*
  cp old.ras out.ras && ln out.ras other.ras
  mkdir victim && printf 'precious\n' >victim/out.ras && ln -s victim "$planted"
  "$rastool" encode two.ppm out.ras 2>err
  status=$?
  check "a link planted as $planted: refused (exit $status, $(cat err))" \
    test $status = 1 -a "$(grep -c 'the file is unchanged$' err)" = 1
  check "a link planted as $planted: the file as it was" cmp -s out.ras old.ras
  check "a link planted as $planted: not followed" test "$(cat victim/out.ras)" = precious -a \
    "$(ls victim)" = out.ras
  check "a link planted as $planted: left alone" test -L "$planted"
  rm -f "$planted"
done

# A real memory limit of 16 MB, where a signal thread with a stack of the
# usual size cannot start (and plain handlers would take SIGTERM on the
# copying thread): the file comes out whole, or the rewrite is refused with
# the file as it was.
rm -rf out.ras other.ras .out.ras.* ready log err "${TMPDIR:?}"/*
cp old.ras out.ras && ln out.ras other.ras
have=$(limit=16384 held write wait "$(kill -l TERM)")
if [ "$(head -n 1 ready 2>/dev/null)" = held ]; then
  check "SIGTERM under ulimit -v 16384: died by SIGTERM, have $have" test "$have" = "signal $(kill -l TERM)"
  check "SIGTERM under ulimit -v 16384: the new contents, whole" cmp -s out.ras new.ras
elif grep -q "cannot be rewritten in place safely" err; then
  check "ulimit -v 16384: refused, the file as it was" cmp -s out.ras old.ras
else
  echo "rewrite_endings: SKIP ulimit -v 16384: rastool cannot run under it here ($have: $(head -c 200 err))"
fi
check "ulimit -v 16384: nothing left" no_temporaries .

summary rastool_rewrite_endings
