#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A packager's install: staged under DESTDIR for the prefix /usr and
# stripped (`cmake --install --strip`). The .pc files carry the prefix
# written out, so that pkgconf, with its system folders set, drops them
# from the flags; `pkgconf --define-prefix` relocates the staged tree, and
# the example host builds and runs against it. No binary keeps its symbol
# table.
#   system_prefix.sh BUILD_DIR WORK_DIR SAMPLE
set -euo pipefail
build=$1
work=$2
sample=$3
fail() { echo "system_prefix: $*" >&2; exit 1; }
expect() { [ "$2" = "$3" ] || fail "$1 is '$2', want '$3'"; }
command -v pkgconf >/dev/null || { echo "system_prefix: pkgconf is not installed: skipped"; exit 77; }

rm -rf "$work"
mkdir -p "$work"
root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr --strip >"$work/install.log" ||
  fail "cmake --install failed"
pcdir=$root/usr/lib/pkgconfig
for pc in rasflt rasflt-module; do
  grep -qx 'prefix=/usr' "$pcdir/$pc.pc" || fail "$pc.pc does not carry the prefix /usr: $(cat "$pcdir/$pc.pc")"
done
flags() { echo $(PKG_CONFIG_PATH="" PKG_CONFIG_LIBDIR=$pcdir PKG_CONFIG_SYSTEM_INCLUDE_PATH=/usr/include \
  PKG_CONFIG_SYSTEM_LIBRARY_PATH=/usr/lib pkgconf "$@"); }
expect "rasflt's flags" "$(flags --cflags --libs rasflt)" "-lrasflt -lhostkern"
expect "rasflt-module's flags" "$(flags --cflags --libs rasflt-module)" "-lrasflt"
expect "rasflt's relocated flags" "$(flags --define-prefix --cflags --libs rasflt)" \
  "-I$root/usr/include -L$root/usr/lib -lrasflt -lhostkern"
# shellcheck disable=SC2046
cc $(flags --define-prefix --cflags rasflt) "$root/usr/share/doc/rasflt/examples/rasinfo.c" \
  $(flags --define-prefix --libs rasflt) -Wl,-rpath,"$root/usr/lib" -o "$work/rasinfo"
"$work/rasinfo" "$sample" | head -1 | grep -qx "128x96, 8 bits, None, 96 rows, 256 colours" ||
  fail "the example built against the staged tree does not run"

for f in lib/librasflt.so.0 lib/libhostkern.so.0 bin/rastool; do
  [ -e "$root/usr/$f" ] || continue  # rastool only where the tools are built
  ! readelf -S "$root/usr/$f" | grep -q '\.symtab' || fail "$f is not stripped"
done
echo "system_prefix: the .pc files carry /usr and pkgconf drops the system folders; binaries stripped"
