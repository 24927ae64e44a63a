#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The stand-in kernel exports what host/kernel_services.txt lists and
# nothing else: the nine services and its own (the failure record, the big
# blocks), by name (libhostkern.so.0), or by name and by their numbers
# (hostkern.dll); and
# the win32 install's hostkern.def, from which a host builds a kernel of its
# own, lists the services alone.
#   kernel_exports.sh LIST LIBRARY nm|objdump TOOL [HOSTKERN_DEF]
set -euo pipefail
list=$1
library=$2
kind=$3
tool=$4
def=${5:-}
fail() { echo "kernel_exports: $*" >&2; exit 1; }

if [ "$kind" = nm ]; then
  want=$(awk '/^[0-9]/ { print $2 }' "$list" | sort)
  have=$("$tool" -D --defined-only "$library" | awk '{ print $3 }' | sort)
else
  want=$(awk '/^[0-9]/ { print $1, $2 }' "$list" | sort)
  # The name table's index plus the ordinal base is the export number.
  have=$("$tool" -p "$library" | awk '/Ordinal Base/ { base = $NF }
    /\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && /^$/ { on = 0 }
    on && match($0, /\[ *[0-9]+\] /) { n = substr($0, RSTART + 1, RLENGTH - 3) + base;
      print n, substr($0, RSTART + RLENGTH) }' | sort)
fi
[ "$have" = "$want" ] || fail "${library##*/} exports"$'\n'"$have"$'\n'"want"$'\n'"$want"
if [ -n "$def" ]; then
  ! grep -q hostkernTakeFailure "$def" || fail "${def##*/} lists the stand-in kernel's own hostkernTakeFailure"
  [ "$(grep -c '^  host' "$def")" = 9 ] || fail "${def##*/} does not list the nine services"
fi
echo "kernel_exports: ${library##*/} exports the services and the stand-in kernel's own, nothing else"
