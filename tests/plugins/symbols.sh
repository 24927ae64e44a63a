#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a plugin exports and needs: its dynamic symbol table defines its
# toolkit's entry points and nothing else, refers to no kernel service and
# no module entry point (each bound inside it), and it needs neither
# librasflt nor libhostkern.
#   symbols.sh PLUGIN SYMBOL...
set -euo pipefail
plugin=$1
shift
fail() { echo "symbols: ${plugin##*/}: $*" >&2; exit 1; }
# Defined symbols: the section index is a number.
defined=$(readelf --dyn-syms -W "$plugin" | awk '$7 ~ /^[0-9]+$/ && ($5 == "GLOBAL" || $5 == "WEAK") {print $8}' | sed 's/@.*//' | sort -u)
want=$(printf '%s\n' "$@" | sort -u)
[ "$defined" = "$want" ] || fail "exports $(echo $defined), want $(echo $want)"
undefined=$(readelf --dyn-syms -W "$plugin" | awk '$7 == "UND" {print $8}' | sed 's/@.*//')
bound=$(grep -E '^(host|flt)[A-Z]' <<<"$undefined" || true)
[ -z "$bound" ] || fail "leaves $(echo $bound) to the dynamic linker"
needed=$(readelf -d "$plugin" | grep NEEDED || true)
! grep -qE 'librasflt|libhostkern' <<<"$needed" || fail "needs $(grep -oE 'lib(rasflt|hostkern)[^]]*' <<<"$needed")"
echo "symbols: ${plugin##*/} exports $(echo $defined) alone"
