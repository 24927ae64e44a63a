#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# RASFLT_WITH_LIBIMAGEQUANT=OFF configures and builds a rastool that does
# not link libimagequant; the build under test links it where it is found.
#   without_imagequant.sh SOURCE_DIR WORK_DIR RASTOOL_UNDER_TEST
set -euo pipefail
source=$1
work=$2
rastool=$3
fail() { echo "without_imagequant: $*" >&2; exit 1; }

links_imagequant() { readelf -d "$1" | grep -q 'NEEDED.*libimagequant'; }
if pkg-config --exists imagequant && ! links_imagequant "$rastool"; then
  fail "$rastool does not link libimagequant, which is installed"
fi
rm -rf "$work"
cmake -S "$source" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRASFLT_TESTS=OFF \
  -DRASFLT_WITH_LIBIMAGEQUANT=OFF >"$work.log" 2>&1 || { cat "$work.log"; fail "configure failed"; }
cmake --build "$work" -j 4 --target rastool >>"$work.log" 2>&1 || { tail -40 "$work.log"; fail "build failed"; }
links_imagequant "$work/bin/rastool" && fail "the OFF build links libimagequant"
echo "without_imagequant: built with the built-in quantiser only"
