# SPDX-License-Identifier: MIT
# Shared by scripts/test, scripts/fuzz and scripts/bench; source it.

# The parallel jobs of a build or a test run: JOBS, else every core.
build_jobs() { echo "${JOBS:-$(nproc)}"; }

# configure_preset PRESET [BUILD_DIR]
# Configures PRESET (into BUILD_DIR, else the preset's own folder) with its
# log in BUILD_DIR/configure.log, shown only when the configure fails.
configure_preset() {
  local preset=$1
  local build=${2:-build/$1}
  mkdir -p "$build"
  if ! cmake --preset "$preset" -B "$build" >"$build/configure.log" 2>&1; then
    cat "$build/configure.log"
    echo "$preset: configure failed"
    return 1
  fi
}

# junit_counts FILE
# Prints "TESTS FAILED SKIPPED" from CTest's JUnit output; "0 0 0" without
# the file.
junit_counts() {
  local file=$1
  if [ ! -f "$file" ]; then
    echo "0 0 0"
    return
  fi
  local suite
  suite=$(tr '\n\t' '  ' <"$file" | grep -o '<testsuite [^>]*>' | head -1)
  local tests failures skipped
  tests=$(sed -nE 's/.* tests="([0-9]+)".*/\1/p' <<<"$suite")
  failures=$(sed -nE 's/.* failures="([0-9]+)".*/\1/p' <<<"$suite")
  skipped=$(sed -nE 's/.* skipped="([0-9]+)".*/\1/p' <<<"$suite")
  echo "${tests:-0} ${failures:-0} ${skipped:-0}"
}
