#!/usr/bin/env bash
# Installs the native build into a fresh prefix and uses it as a host author
# would: checks the sonames and run paths, builds the example host once
# through find_package and once through pkg-config, moves the prefix, and
# runs the example and rastool from the moved tree on the bundled sample.
#   install_test.sh BUILD_DIR WORK_DIR SAMPLE
set -euo pipefail
. "$(dirname "$0")/fresh_prefix.sh" install_test "$1" "$2"
sample=$3
lib=$prefix/lib

# readelf_field FILE TAG: the bracketed values of one dynamic-section tag.
readelf_field() { readelf -d "$1" | sed -n "s/.*($2).*\[\(.*\)\]/\1/p" | tr '\n' ' ' | sed 's/ $//'; }
expect() {
  local what=$1 got=$2 want=$3
  [ "$got" = "$want" ] || fail "$what is '$got', want '$want'"
}
expect "soname of librasflt" "$(readelf_field "$lib/librasflt.so.0" SONAME)" librasflt.so.0
expect "soname of libhostkern" "$(readelf_field "$lib/libhostkern.so.0" SONAME)" libhostkern.so.0
readelf_field "$lib/librasflt.so.0" NEEDED | grep -qw libhostkern.so.0 ||
  fail "librasflt.so.0 does not need libhostkern.so.0"
expect "run path of librasflt" "$(readelf_field "$lib/librasflt.so.0" RUNPATH)" '$ORIGIN'
expect "run path of rastool" "$(readelf_field "$prefix/bin/rastool" RUNPATH)" '$ORIGIN/../lib:$ORIGIN'
[ -L "$lib/librasflt.so" ] && [ -f "$lib/librasflt.so.0.1.0" ] || fail "librasflt.so links missing"

# The example, from the installed copy, once through the CMake package (and
# installed into the prefix by its own rules)...
examples=$prefix/share/doc/rasflt/examples
cmake -S "$examples" -B "$work/example" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Wpedantic -Werror" >"$work/example.log" ||
  { cat "$work/example.log"; fail "the example does not configure against the package"; }
cmake --build "$work/example" >>"$work/example.log" && cmake --install "$work/example" >>"$work/example.log" ||
  { cat "$work/example.log"; fail "the example does not build against the package"; }
# ...and once through pkg-config, as C89.
pc_build() {
  local at=$1
  # shellcheck disable=SC2046
  cc -std=c89 -Wall -Wextra -Wpedantic -Werror $(PKG_CONFIG_PATH=$at/lib/pkgconfig pkg-config --cflags rasflt) \
    "$at/share/doc/rasflt/examples/rasinfo.c" $(PKG_CONFIG_PATH=$at/lib/pkgconfig pkg-config --libs rasflt) \
    -Wl,-rpath,'$ORIGIN/../lib' -o "$at/bin/rasinfo-pc"
}
pc_build "$prefix"

moved=$work/moved
mv "$prefix" "$moved"
pc_build "$moved"  # rasflt.pc finds the moved prefix by itself
unset RASFLT_MODULE
for program in rasinfo rasinfo-pc; do
  out=$("$moved/bin/$program" "$sample") || fail "$program fails in the moved prefix"
  expect "$program's first line" "$(head -1 <<<"$out")" "128x96, 8 bits, None, 96 rows, 256 colours"
  expect "$program's palette lines" "$(($(wc -l <<<"$out") - 1))" 256
done
"$moved/bin/rastool" info "$sample" >/dev/null || fail "the moved rastool does not find its module in ../lib"
echo "install_test: installed, built against, moved and run"
