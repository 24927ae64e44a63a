# SPDX-License-Identifier: MIT
# Sourced by the install tests: fail() in the test's name, and the build
# installed into a fresh WORK_DIR/prefix ($prefix).
#   . fresh_prefix.sh NAME BUILD_DIR WORK_DIR
test_name=$1
build=$2
work=$3
fail() { echo "$test_name: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "cmake --install failed"
