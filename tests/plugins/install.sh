#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The plugins installed: `cmake --install --prefix P` puts each into its
# toolkit's folder under P (the loader, the thumbnailer entry, the Qt
# plugins), where the toolkit reads a file through it; `cpack -G DEB` makes
# a package of each, with its files in the toolkit's folders under /usr, no
# run path, stripped, the loader's package activating gdk-pixbuf's loader
# folder trigger, and lintian finding no error (the packages are skipped
# where dpkg-deb or lintian is missing).
#   install.sh BUILD WORK SAMPLE RASTOOL QUERY_LOADERS PIXBUF_DIR
#              [qt6 QT6_DIR QT6_READ] [qt5 QT5_DIR QT5_READ]
set -euo pipefail
build=$1 work=$2 sample=$3 rastool=$4 query=$5 pixbuf_dir=$6
shift 6
fail() { echo "plugin install: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
"$rastool" decode -q -f ppm "$sample" "$work/want.ppm"

components=(pixbuf)
declare -A dir=([pixbuf]=$pixbuf_dir) reader=()
while [ $# -gt 0 ]; do
  components+=("$1")
  dir[$1]=$2
  reader[$1]=$3
  shift 3
done
for c in "${components[@]}"; do
  cmake --install "$build" --prefix "$prefix" --component "$c" >"$work/install-$c.log" ||
    { cat "$work/install-$c.log"; fail "cmake --install of $c failed"; }
done
loader=$prefix/$pixbuf_dir/libpixbufloader-rasflt.so
[ -f "$loader" ] || fail "no loader in $pixbuf_dir under the prefix"
[ -f "$prefix/share/thumbnailers/rasflt.thumbnailer" ] || fail "no thumbnailer entry under the prefix"
"$query" "$loader" >"$work/loaders.cache"
grep -q '"image/x-sun-raster"' "$work/loaders.cache" || fail "gdk-pixbuf-query-loaders does not register the loader"
# The thumbnailer entry as a file manager runs it: a thumbnail of a
# byte-encoded 24-bit file.
"$rastool" encode -q -d 24 --rle "$work/want.ppm" "$work/rle-24.ras"
exec_line=$(sed -n 's/^Exec=//p' "$prefix/share/thumbnailers/rasflt.thumbnailer")
exec_line=${exec_line//%s/64}
exec_line=${exec_line//%u/$work/rle-24.ras}
exec_line=${exec_line//%o/$work/thumbnail.png}
GDK_PIXBUF_MODULE_FILE=$work/loaders.cache bash -c "$exec_line" || fail "the thumbnailer failed: $exec_line"
size=$(file "$work/thumbnail.png")
grep -qE 'PNG image data, 64 x 48' <<<"$size" || fail "thumbnail: have $size, want a 64 x 48 PNG"
for c in "${components[@]}"; do
  [ "$c" = pixbuf ] && continue
  plugin=$prefix/${dir[$c]}/imageformat_rasflt.so
  [ -f "$plugin" ] || fail "no $c plugin in ${dir[$c]} under the prefix"
  QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH=${plugin%/imageformats/*} "${reader[$c]}" read "$work" "$sample" \
    >/dev/null 2>"$work/$c.log" || { cat "$work/$c.log"; fail "the installed $c plugin did not read"; }
  cmp -s "$work/0.ppm" "$work/want.ppm" || fail "the installed $c plugin read other pixels"
  rm -f "$work/0.ppm"
done
echo "plugin install: ${components[*]} installed into their toolkits' folders, and read"

for tool in dpkg-deb lintian; do
  command -v $tool >/dev/null || { echo "plugin install: $tool is not installed: packages skipped"; exit 77; }
done
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
declare -A package=([pixbuf]=rasflt-pixbuf-loader [qt6]=rasflt-qt6-plugin [qt5]=rasflt-qt5-plugin)
debs=()
for c in "${components[@]}"; do
  deb=$(ls "$work/deb/${package[$c]}_"*.deb 2>/dev/null) || fail "no package ${package[$c]}"
  debs+=("$deb")
  tree=$work/tree/$c
  mkdir -p "$tree"
  dpkg-deb -x "$deb" "$tree"
  dpkg-deb -e "$deb" "$tree/DEBIAN"
  file=$tree/usr/${dir[$c]}/$([ "$c" = pixbuf ] && echo libpixbufloader-rasflt.so || echo imageformat_rasflt.so)
  [ -f "$file" ] || fail "${package[$c]} has no plugin in /usr/${dir[$c]}"
  ! readelf -d "$file" | grep -qE 'RPATH|RUNPATH' || fail "${package[$c]}'s plugin keeps a run path"
  ! readelf -S "$file" | grep -q '\.symtab' || fail "${package[$c]}'s plugin is not stripped"
  grep -q '^Depends: .*libc6' "$tree/DEBIAN/control" || fail "${package[$c]} has no dependencies"
  for f in copyright changelog.Debian.gz; do
    [ -f "$tree/usr/share/doc/${package[$c]}/$f" ] || fail "${package[$c]} lacks its $f"
  done
done
grep -qx "activate-noawait /usr/$pixbuf_dir" "$work/tree/pixbuf/DEBIAN/triggers" ||
  fail "rasflt-pixbuf-loader does not activate the trigger of gdk-pixbuf's loader folder"
[ -f "$work/tree/pixbuf/usr/share/thumbnailers/rasflt.thumbnailer" ] || fail "no thumbnailer entry in the package"
lintian --fail-on error "${debs[@]}" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian reports errors"; }
grep -v 'running with root privileges' "$work/lintian.log" || true
echo "plugin install: ${debs[*]##*/} made; lintian reports no error"
