#!/usr/bin/env bash
# Installs the win32 build into a fresh prefix, checks that it holds the
# DLLs with their version resources, their import libraries and rastool.exe,
# links the example host against the import libraries, and runs it under
# wine on the bundled sample.
#   win32_install.sh BUILD_DIR WORK_DIR SAMPLE VERSION OBJDUMP OBJCOPY CC
set -euo pipefail
. "$(dirname "$0")/fresh_prefix.sh" win32_install "$1" "$2"
sample=$3
version=$4
objdump=$5
objcopy=$6
cc=$7
for f in bin/rasflt.dll bin/hostkern.dll bin/rastool.exe lib/librasflt.dll.a lib/libhostkern.dll.a \
  include/rasflt/rasflt.h include/rasflt/hostkern.h; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done

# A version resource (type 16) whose strings name the file and the version.
for dll in rasflt hostkern; do
  file=$prefix/bin/$dll.dll
  "$objdump" -p "$file" | grep -q 'Entry: ID: 0x000010,' || fail "$dll.dll has no version resource"
  "$objcopy" -O binary --only-section=.rsrc "$file" "$work/$dll.rsrc"
  strings=$(strings -el "$work/$dll.rsrc" | tr '\n' '|')
  for pair in "FileVersion|$version" "ProductVersion|$version" "OriginalFilename|$dll.dll" \
    "ProductName|rasflt"; do
    grep -qF "|$pair|" <<<"|$strings" || fail "$dll.dll's version resource lacks $pair: $strings"
  done
done

# The example through the installed headers and import libraries (the
# __stdcall names must resolve), run beside the DLLs.
"$cc" -std=c89 -Wall -Wextra -Wpedantic -Werror -I"$prefix/include" "$prefix/share/doc/rasflt/examples/rasinfo.c" \
  -L"$prefix/lib" -lrasflt -lhostkern -static-libgcc -o "$prefix/bin/rasinfo.exe"
cp "$sample" "$prefix/bin/sample.ras"
out=$(cd "$prefix/bin" && wine rasinfo.exe sample.ras | tr -d '\r') ||
  fail "rasinfo.exe fails under wine"
[ "$(head -1 <<<"$out")" = "128x96, 8 bits, None, 96 rows, 256 colours" ] || fail "rasinfo.exe printed: $(head -3 <<<"$out")"
echo "win32_install: installed, version resources present, example linked and run"
