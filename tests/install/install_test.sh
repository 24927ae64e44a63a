#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the native build into a fresh prefix and uses it as a host author
# would: checks the sonames and run paths, builds the example host once
# through find_package and once through pkg-config, moves the prefix, and
# runs the example and rastool from the moved tree on the bundled sample.
#   install_test.sh BUILD_DIR WORK_DIR SAMPLE
set -euo pipefail
. "$(dirname "$0")/fresh_prefix.sh" install_test "$1" "$2"
sample=$3
tests=$(cd "$(dirname "$0")" && pwd)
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

# The examples, from the installed copy, once through the CMake package (and
# installed into the prefix by their own rules)...
examples=$prefix/share/doc/rasflt/examples
cmake -S "$examples" -B "$work/example" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Wpedantic -Werror" >"$work/example.log" ||
  { cat "$work/example.log"; fail "the examples do not configure against the package"; }
cmake --build "$work/example" >>"$work/example.log" && cmake --install "$work/example" >>"$work/example.log" ||
  { cat "$work/example.log"; fail "the examples do not build against the package"; }
# ...and once through pkg-config, as C89: rasflt.pc for the hosts over the
# stand-in kernel, rasflt-module.pc for rascount, which exports its own.
pc() { PKG_CONFIG_PATH=$1/lib/pkgconfig pkg-config "${@:2}"; }
pc_build() {
  local at=$1
  local src=$at/share/doc/rasflt/examples
  for program in rasinfo rassave; do
    # shellcheck disable=SC2046
    cc -std=c89 -Wall -Wextra -Wpedantic -Werror $(pc "$at" --cflags rasflt) "$src/$program.c" \
      $(pc "$at" --libs rasflt) -Wl,-rpath,'$ORIGIN/../lib' -o "$at/bin/$program-pc"
  done
  # shellcheck disable=SC2046
  cc -std=c89 -Wall -Wextra -Wpedantic -Werror $(pc "$at" --cflags rasflt-module) "$src/rascount.c" \
    "$src/countkern.c" $(pc "$at" --libs rasflt-module) -Wl,--export-dynamic-symbol='host*' \
    -Wl,-rpath,'$ORIGIN/../lib' -o "$at/bin/rascount-pc"
}
pc_build "$prefix"
libs=$(pc "$prefix" --libs-only-l rasflt-module)
[ "${libs%% }" = "-lrasflt" ] ||
  fail "rasflt-module.pc links more than the module: $(pc "$prefix" --libs rasflt-module)"

moved=$work/moved
mv "$prefix" "$moved"
pc_build "$moved"  # the .pc files find the moved prefix by themselves
unset RASFLT_MODULE
for program in rasinfo rasinfo-pc; do
  out=$("$moved/bin/$program" "$sample") || fail "$program fails in the moved prefix"
  expect "$program's first line" "$(head -1 <<<"$out")" "128x96, 8 bits, None, 96 rows, 256 colours"
  expect "$program's palette lines" "$(($(wc -l <<<"$out") - 1))" 256
done
"$moved/bin/rastool" info "$sample" >/dev/null || fail "the moved rastool does not find its module in ../lib"

# rassave: the saved files hold the sample's pixels (rastool's reading), the
# same-depth plain save its very bytes.
rastool=$moved/bin/rastool
"$rastool" decode -q "$sample" "$work/want.ppm"
# A black-and-white image for the 1-bit source.
printf 'P1\n5 3\n1 0 1 1 0\n0 1 0 0 1\n1 1 0 1 0\n' >"$work/bw.pbm"
"$rastool" encode -q "$work/bw.pbm" "$work/bw.ras"
"$rastool" decode -q "$work/bw.ras" "$work/bw-want.ppm"
for program in rassave rassave-pc; do
  "$moved/bin/$program" "$sample" "$work/same.ras" 8 >/dev/null || fail "$program: the plain 8-bit save failed"
  cmp -s "$sample" "$work/same.ras" || fail "$program: the 8-bit plain save differs from the sample"
  for args in "24" "32" "24 rle" "8 rle" "32 rle"; do
    # shellcheck disable=SC2086
    "$moved/bin/$program" "$sample" "$work/out.ras" $args >/dev/null || fail "$program $args failed"
    "$rastool" decode -q "$work/out.ras" "$work/out.ppm"
    cmp -s "$work/want.ppm" "$work/out.ppm" || fail "$program $args: the saved pixels differ"
    case $args in *rle) "$rastool" info "$work/out.ras" | grep -q 'Run Length' || fail "$program $args: not byte-encoded" ;; esac
  done
  for args in "4" "8 rle" "24"; do
    # shellcheck disable=SC2086
    "$moved/bin/$program" "$work/bw.ras" "$work/out.ras" $args >/dev/null || fail "$program: 1 bit to $args failed"
    "$rastool" decode -q "$work/out.ras" "$work/out.ppm"
    cmp -s "$work/bw-want.ppm" "$work/out.ppm" || fail "$program: 1 bit to $args: the saved pixels differ"
  done
  "$moved/bin/$program" "$work/out.ras" "$work/none.ras" 8 2>/dev/null && fail "$program reduced 24 bits to 8"
done

# rascount: the module calls the host's own services, each as often as the
# load and the byte-encoded save need (the host itself opens and closes the
# file once for the probe), and the stand-in kernel's none.
# counts_of PROGRAM: runs it on the sample; its counts on one line.
counts_of() { "$@" "$sample" "$work/counted.ras" | tr '\n' ' ' | sed 's/ $//'; }
want_counts="hostOpen 3 hostClose 3 hostRead 4 hostSeek 7 hostWrite 2 hostAlloc 6 hostFree 6 hostCopyRow 96 hostSetPalette 1"
for program in rascount rascount-pc; do
  expect "$program's kernel calls" "$(counts_of "$moved/bin/$program")" "$want_counts"
  "$rastool" decode -q "$work/counted.ras" "$work/out.ppm"
  cmp -s "$work/want.ppm" "$work/out.ppm" || fail "$program: the saved pixels differ"
done
# A host that loads the module at run time gets the host's services only
# where the executable exports them; without, the module silently calls the
# stand-in's, which know nothing of the host's handles. (A host linked
# against the module, as above, has the linker export them by itself.)
src=$moved/share/doc/rasflt/examples
for exported in yes no; do
  flags=()
  [ $exported = yes ] && flags=(-Wl,--export-dynamic-symbol='host*')
  cc -I"$moved/include" -I"$src" "$tests/dlopen_count.c" "$src/countkern.c" "${flags[@]}" -ldl \
    -o "$work/dlopen-$exported"
done
expect "the exporting run-time host" "$("$work/dlopen-yes" "$moved/lib/librasflt.so.0" "$sample")" \
  "status 1 hostAlloc 2"
expect "the unexported run-time host" "$("$work/dlopen-no" "$moved/lib/librasflt.so.0" "$sample")" \
  "status -7 hostAlloc 0"
# A kernel library of the host's own in place of the stand-in: a
# libhostkern.so.0 beside the module, found through its RUNPATH.
own=$work/own-library
mkdir -p "$own"
cc -shared -fPIC -I"$moved/include" "$src/countkern.c" -Wl,-soname,libhostkern.so.0 -o "$own/libhostkern.so.0"
cp "$moved/lib/librasflt.so.0" "$own/"
cc -I"$moved/include" "$src/rascount.c" "$own/libhostkern.so.0" "$own/librasflt.so.0" \
  -Wl,-rpath,'$ORIGIN' -o "$own/rascount"
expect "rascount over its own libhostkern.so.0" "$(counts_of "$own/rascount")" "$want_counts"
echo "install_test: installed, built against, moved and run; rassave and the host's own kernel checked"
