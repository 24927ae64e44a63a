# SPDX-License-Identifier: MIT
# The tool test scripts' shared start, sourced first thing by each (before
# the script reads or shifts its arguments: it runs the script again with
# them): a process
# group of the script's own, pass and fail counters and their summary, the
# status of a skipped script, and ImageMagick's convert (empty where it is
# missing). Sourced, not run.

# A script runs as the leader of a session (and process group) of its own,
# with a guard outside its process tree. When the script or the process
# that started it is killed (CTest's timeout sends SIGKILL to the script's
# tree, which misses processes that were orphaned; ^C on a terminal ends
# only setsid), the guard kills the whole group: every rastool the script
# started, and their orphans. A script that ends by itself stops the guard;
# one ended by SIGINT, SIGTERM or SIGHUP (once its running command is done,
# as bash takes signals) passes the signal to the group.
if [ -z "${RASFLT_TOOL_GROUP:-}" ] && command -v setsid >/dev/null; then
  export RASFLT_TOOL_GROUP=new
  exec setsid --wait bash "$0" "$@"
fi
if [ "${RASFLT_TOOL_GROUP:-}" = new ]; then
  export RASFLT_TOOL_GROUP=guarded
  # Orphaned at once: the command substitution's shell ends behind it.
  group_guard=$(
    script_pid=$$ parent_pid=$PPID
    # A process is there while it takes signals or ps still lists it (the
    # parent may be another user's).
    alive() { kill -0 "$1" 2>/dev/null || ps -p "$1" >/dev/null 2>&1; }
    {
      while alive "$script_pid" && alive "$parent_pid"; do sleep 1; done
      kill -KILL -- "-$script_pid" 2>/dev/null
    } </dev/null >/dev/null 2>&1 &
    echo $!
  )
  trap 'kill "$group_guard" 2>/dev/null' EXIT
  # Ended by a signal, the script passes it to the whole group first.
  for signal in INT TERM HUP; do
    # shellcheck disable=SC2064
    trap "trap '' $signal; trap - EXIT; kill -$signal -- -$$; exit 1" $signal
  done
fi

# A script that cannot test anything here exits with this status, which
# CTest reports as skipped (the tests' SKIP_RETURN_CODE).
skip_status=77
# skip NAME REASON: says why, and ends the script as skipped.
skip() {
  echo "$1: SKIP $2"
  exit $skip_status
}

passed=0 failed=0
ok() { passed=$((passed + 1)); }
bad() { echo "FAIL  $*"; failed=$((failed + 1)); }
# check NAME COMMAND...: one check that passes as COMMAND does.
check() {
  local name=$1
  shift
  if "$@"; then ok; else bad "$name"; fi
}
# summary NAME: the counts, and the script's status.
summary() {
  echo "$1: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
im=$(command -v convert-im6.q16 || command -v convert-im6 || true)
