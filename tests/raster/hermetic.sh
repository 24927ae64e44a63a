#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# raster/ is the hermetic format library: its files include nothing but the
# C headers for fixed-width integers and memory functions, the compiler's
# SSE2 intrinsics, the public header and each other, and its library calls
# nothing but memcpy and memset.
#   hermetic.sh RASTER_DIR [LIBRARY NM]
set -euo pipefail
dir=$1
library=${2:-}
nm=${3:-}
fail() { echo "raster_hermetic: $*" >&2; exit 1; }

includes=$(grep -h '^[[:space:]]*#[[:space:]]*include' "$dir"/*.h "$dir"/*.cpp |
           sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*//' | sort -u)
while read -r include; do
  case "$include" in
    '<stddef.h>'|'<stdint.h>'|'<string.h>'|'<emmintrin.h>'|'"rasflt/rasflt.h"'|'"raster/'*'.h"') ;;
    *) fail "raster/ includes $include" ;;
  esac
done <<<"$includes"

# Undefined symbols of the library, without the leading underscore that
# some targets add.
if [ -z "$library" ]; then
  echo "raster_hermetic: raster/ includes nothing of the kernel or the platform"
  exit 0
fi
undefined=$("$nm" -u "$library" | awk 'NF && !/:$/ {sub(/^_/, "", $NF); print $NF}' | sort -u)
while read -r symbol; do
  case "$symbol" in
    ''|memcpy|memset|memmove) ;;
    *) fail "$(basename "$library") calls $symbol" ;;
  esac
done <<<"$undefined"
echo "raster_hermetic: raster/ includes and calls nothing of the kernel or the platform"
