#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that a shipped Win32 binary needs no mingw run-time DLL: it imports
# from KERNEL32, msvcrt and the DLLs named after it, and nothing else
# (winpthreads and libgcc linked in).
#   check_imports.sh OBJDUMP BINARY [ALLOWED.dll...]
set -euo pipefail
objdump=$1
binary=$2
shift 2
allowed=" kernel32.dll msvcrt.dll $(tr 'A-Z' 'a-z' <<<"$*") "
dlls=$("$objdump" -p "$binary" | sed -n 's/.*DLL Name: \(.*\)/\1/p' | tr 'A-Z' 'a-z' | sort -u)
[ -n "$dlls" ] || { echo "check_imports: $binary imports nothing?" >&2; exit 1; }
for d in $dlls; do
  case "$allowed" in
    *" $d "*) ;;
    *) echo "check_imports: $(basename "$binary") imports from $d" >&2; exit 1 ;;
  esac
done
