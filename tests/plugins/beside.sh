#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Which of two plugins claiming "ras" Qt takes: ours and another one
# (KImageFormats' kimg_ras where it is installed, for Qt 5; else a decoy of
# the same name). Qt takes the first plugin it finds for a key: folders in
# the order of its library paths, QT_PLUGIN_PATH first, so ours in
# QT_PLUGIN_PATH must win over the other in a later folder. Within one
# folder Qt 5 takes the file names in alphabetical order (case aside), so
# with NAMES "sorted" ours must win in one folder, as both packages install
# them, and lose when named after the other (so that the test tells the
# two apart); Qt 6 lists a folder in the file system's order, which no
# name decides ("unsorted": not tried).
#   beside.sh QT_READ OURS OTHER WORK FILE NAMES
set -euo pipefail
qt_read=$1
ours=$2
other=$3
work=$4
file=$5
names=$6
fail() { echo "beside: $*" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen
rm -rf "$work"
mkdir -p "$work/both/imageformats" "$work/ours/imageformats" "$work/other/imageformats"
which() { QT_PLUGIN_PATH=$1 "$qt_read" which "$file" 2>/dev/null; }

if [ "$names" = sorted ]; then
  ln -s "$other" "$work/both/imageformats/kimg_ras.so"
  ln -s "$ours" "$work/both/imageformats/$(basename "$ours")"
  [ "$(which "$work/both")" = ours ] || fail "with both in one folder Qt took the other plugin"
  # Without a name that says the format: by the contents alone.
  cp "$file" "$work/unnamed"
  [ "$(QT_PLUGIN_PATH=$work/both "$qt_read" which "$work/unnamed" 2>/dev/null)" = ours ] ||
    fail "with both in one folder Qt took the other plugin for a file without an extension"
  mv "$work/both/imageformats/$(basename "$ours")" "$work/both/imageformats/kimg_zz.so"
  [ "$(which "$work/both")" = other ] || fail "named after the other, ours was still taken: the test tells nothing"
fi

ln -s "$ours" "$work/ours/imageformats/"
ln -s "$other" "$work/other/imageformats/kimg_ras.so"
[ "$(which "$work/ours:$work/other")" = ours ] || fail "ours first in QT_PLUGIN_PATH, the other was taken"
[ "$(which "$work/other:$work/ours")" = other ] || fail "the other first in QT_PLUGIN_PATH, ours was taken"
echo "beside: ours is taken beside $(basename "$other") ($other)"
