# The tool test scripts' shared start: pass and fail counters, their summary,
# and ImageMagick's convert (empty where it is missing). Sourced, not run.
passed=0 failed=0
ok() { passed=$((passed + 1)); }
bad() { echo "FAIL  $*"; failed=$((failed + 1)); }
# summary NAME: the counts, and the script's status.
summary() {
  echo "$1: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
im=$(command -v convert-im6.q16 || command -v convert-im6 || true)
