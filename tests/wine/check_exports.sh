#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the export and import tables of the shipped Win32 module:
# exports DllMain 1, fltInfo 100, fltLoad 101, fltSave 102 by plain name,
# nothing at 2 to 99; imports the host kernel by number only; needs no mingw
# run-time DLL.
set -euo pipefail
objdump=$1
dll=$2
kernel=${3:-hostkern.dll}
dump=$("$objdump" -p "$dll")
fail() { echo "check_exports: $*" >&2; exit 1; }

base=$(sed -n "s/.*Ordinal Base[[:space:]]*\([0-9]*\).*/\1/p" <<<"$dump" | head -1)
[ "$base" = 1 ] || fail "ordinal base is $base, want 1"
names=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/.*\[ *\([0-9]*\)\] \(.*\)/\1 \2/p')
want=$'0 DllMain\n99 fltInfo\n100 fltLoad\n101 fltSave'
[ "$names" = "$want" ] || fail "named exports are"$'\n'"$names"
count=$(sed -n '/Export Address Table -- Ordinal Base/,/^$/p' <<<"$dump" | grep -c 'Export RVA' || true)
[ "$count" = 4 ] || fail "$count exports with addresses, want 4"

dlls=$(sed -n 's/.*DLL Name: \(.*\)/\1/p' <<<"$dump" | tr 'A-Z' 'a-z' | sort -u)
for d in $dlls; do
  case "$d" in
    kernel32.dll|msvcrt.dll|"$(tr 'A-Z' 'a-z' <<<"$kernel")") ;;
    *) fail "imports from $d" ;;
  esac
done
# Every import from the kernel is by number: objdump shows "<none>" names.
kernel_imports=$(awk -v k="$kernel" 'index($0, "DLL Name: " k) {on=1; next} /DLL Name:/ {on=0} on && /^\t[0-9a-f]+\t/' <<<"$dump")
[ -n "$kernel_imports" ] || fail "no imports from $kernel"
if grep -v '<none>' <<<"$kernel_imports" | grep -q .; then
  fail "imports from $kernel by name:"$'\n'"$kernel_imports"
fi
echo "check_exports: $dll exports and imports as expected"
