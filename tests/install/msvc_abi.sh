#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# An MSVC-ABI host: msvc_host.c compiled by clang-cl for i686-pc-windows-msvc
# from the installed headers (their layout checks included), linked by
# lld-link against the installed COFF import libraries lib/rasflt.lib and
# lib/hostkern.lib and a kernel32.lib made the same way, with no C run-time;
# run under wine beside the installed DLLs: probe, load, a plain save that
# must give the sample's bytes, a byte-encoded save loaded back. Skipped
# where clang-cl or lld-link is missing.
#   msvc_abi.sh BUILD_DIR WORK_DIR SAMPLE CLANG_CL LLD_LINK LLVM_DLLTOOL
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for tool in "$4" "$5" "$6"; do
  [ -x "$tool" ] || { echo "msvc_abi: ${tool##*/} is not installed: skipped"; exit 77; }
done
. "$here/fresh_prefix.sh" msvc_abi "$1" "$2"
sample=$3
clang_cl=$4
lld_link=$5
dlltool=$6
for f in lib/rasflt.lib lib/hostkern.lib lib/rasflt.def lib/hostkern.def; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
printf 'LIBRARY kernel32.dll\nEXPORTS\n  ExitProcess@4\n  GetStdHandle@4\n  WriteFile@20\n' >"$work/kernel32.def"
"$dlltool" -k -m i386 -d "$work/kernel32.def" -l "$work/kernel32.lib"
"$clang_cl" --target=i686-pc-windows-msvc /nologo /c /O2 /GS- /Zl /W4 /WX -I"$here/msvc_crt" \
  -I"$prefix/include" /Fo"$work/msvc_host.obj" -- "$here/msvc_host.c" ||
  fail "clang-cl does not compile the host"  # `--`: a path starting with / is no option
"$lld_link" /nologo /entry:start /subsystem:console /nodefaultlib /out:"$prefix/bin/msvc_host.exe" \
  "$work/msvc_host.obj" "$prefix/lib/rasflt.lib" "$prefix/lib/hostkern.lib" "$work/kernel32.lib" ||
  fail "lld-link does not link the host against the import libraries"
cp "$sample" "$prefix/bin/sample.ras"
out=$(cd "$prefix/bin" && wine msvc_host.exe | tr -d '\r') || { echo "$out"; fail "msvc_host.exe failed"; }
echo "$out"
grep -qx 'sample.ras: 128x96, 8 bits, 256 colours' <<<"$out" || fail "the probe or the load read other values"
cmp -s "$sample" "$prefix/bin/same.ras" || fail "the plain save differs from the sample"
echo "msvc_abi: built with clang-cl and lld-link; probe, load and saves under wine"
