#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the win32 build into a fresh prefix, checks that it holds the
# DLLs with their version resources (the copyright line of LICENSE among
# them), their import libraries of both kinds with the .def files, and
# rastool.exe; links the example hosts against the mingw import libraries
# and runs them under wine on the bundled sample: rasinfo, rassave (its
# plain save must give the sample's bytes), and rascount with a hostkern.dll
# of its own, which the module must call (and never the stand-in's, which
# is not there).
#   win32_install.sh BUILD_DIR WORK_DIR SAMPLE VERSION OBJDUMP OBJCOPY CC
set -euo pipefail
. "$(dirname "$0")/fresh_prefix.sh" win32_install "$1" "$2"
sample=$3
version=$4
objdump=$5
objcopy=$6
cc=$7
for f in bin/rasflt.dll bin/hostkern.dll bin/rastool.exe lib/librasflt.dll.a lib/libhostkern.dll.a \
  lib/rasflt.lib lib/hostkern.lib lib/rasflt.def lib/hostkern.def \
  include/rasflt/rasflt.h include/rasflt/hostkern.h; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done

# A version resource (type 16) whose strings name the file, the version and
# the copyright.
copyright=$(grep -m1 '^Copyright ' "$prefix/share/doc/rasflt/LICENSE")
for dll in rasflt hostkern; do
  file=$prefix/bin/$dll.dll
  "$objdump" -p "$file" | grep -q 'Entry: ID: 0x000010,' || fail "$dll.dll has no version resource"
  "$objcopy" -O binary --only-section=.rsrc "$file" "$work/$dll.rsrc"
  strings=$(strings -el "$work/$dll.rsrc" | tr '\n' '|')
  for pair in "FileVersion|$version" "ProductVersion|$version" "OriginalFilename|$dll.dll" \
    "ProductName|rasflt" "LegalCopyright|$copyright"; do
    grep -qF "|$pair|" <<<"|$strings" || fail "$dll.dll's version resource lacks $pair: $strings"
  done
done

# `cmake --install --strip` leaves no symbol table in the binaries.
cmake --install "$build" --prefix "$work/stripped" --strip >"$work/strip.log" || fail "--strip failed"
for f in rasflt.dll hostkern.dll rastool.exe; do
  [ -z "$("$objdump" -t "$work/stripped/bin/$f" | sed -n '/^\[/p')" ] || fail "$f is not stripped"
done

# The examples through the installed headers and import libraries (the
# __stdcall names must resolve), run beside the DLLs.
examples=$prefix/share/doc/rasflt/examples
for program in rasinfo rassave; do
  "$cc" -std=c89 -Wall -Wextra -Wpedantic -Werror -I"$prefix/include" "$examples/$program.c" \
    -L"$prefix/lib" -lrasflt -lhostkern -static-libgcc -o "$prefix/bin/$program.exe"
done
cp "$sample" "$prefix/bin/sample.ras"
run() { (cd "$1" && wine "${@:2}" | tr -d '\r'); }
out=$(run "$prefix/bin" rasinfo.exe sample.ras) || fail "rasinfo.exe fails under wine"
[ "$(head -1 <<<"$out")" = "128x96, 8 bits, None, 96 rows, 256 colours" ] || fail "rasinfo.exe printed: $(head -3 <<<"$out")"
run "$prefix/bin" rassave.exe sample.ras same.ras 8 >/dev/null || fail "rassave.exe fails under wine"
cmp -s "$sample" "$prefix/bin/same.ras" || fail "rassave.exe's plain 8-bit save differs from the sample"
run "$prefix/bin" rassave.exe sample.ras deep.ras 24 rle >/dev/null || fail "rassave.exe 24 rle fails"
out=$(run "$prefix/bin" rasinfo.exe deep.ras) || fail "rasinfo.exe cannot read rassave.exe's 24-bit file"
[ "$(head -1 <<<"$out")" = "128x96, 24 bits, Run Length, 96 rows, 0 colours" ] || fail "rasinfo.exe read: $(head -1 <<<"$out")"

# A host with its own kernel: countkern.c as hostkern.dll, its services
# exported by the numbers of lib/hostkern.def; beside it rasflt.dll and
# rascount.exe, and no stand-in kernel.
own=$work/own
mkdir -p "$own"
"$cc" -shared -Wall -Wextra -Werror -I"$prefix/include" "$examples/countkern.c" "$prefix/lib/hostkern.def" \
  -Wl,--kill-at -Wl,--out-implib,"$work/libcountkern.dll.a" -static-libgcc -o "$own/hostkern.dll"
# export_number DLL NAME: the number of an export (the table's index plus
# the ordinal base).
export_number() {
  "$objdump" -p "$1" | awk -v name="$2" '/Ordinal Base/ { base = $NF }
    $0 ~ "^[[:space:]]*\\[ *[0-9]+\\] " name "$" { gsub(/[][]/, " "); print base + $1 }'
}
[ "$(export_number "$own/hostkern.dll" hostOpen)" = 189 ] &&
  [ "$(export_number "$own/hostkern.dll" hostSetPalette)" = 312 ] ||
  fail "the host's hostkern.dll does not export its services by the module's numbers"
"$cc" -Wall -Wextra -Werror -I"$prefix/include" "$examples/rascount.c" -L"$prefix/lib" -lrasflt -lhostkern \
  "$work/libcountkern.dll.a" -static-libgcc -o "$own/rascount.exe"
cp "$prefix/bin/rasflt.dll" "$own/"
cp "$sample" "$own/sample.ras"
out=$(run "$own" rascount.exe sample.ras counted.ras | tr '\n' ' ' | sed 's/ $//') || fail "rascount.exe fails under wine: $out"
want="hostOpen 3 hostClose 3 hostRead 4 hostSeek 7 hostWrite 2 hostAlloc 6 hostFree 6 hostCopyRow 96 hostSetPalette 1"
[ "$out" = "$want" ] || fail "rascount.exe's kernel calls are '$out', want '$want'"
cp "$own/counted.ras" "$prefix/bin/"
out=$(run "$prefix/bin" rasinfo.exe counted.ras) || fail "rasinfo.exe cannot read rascount.exe's file"
[ "$(head -1 <<<"$out")" = "128x96, 8 bits, Run Length, 96 rows, 256 colours" ] || fail "rasinfo.exe read: $(head -1 <<<"$out")"
echo "win32_install: installed, version resources present, examples linked and run, a host's own hostkern.dll called"
