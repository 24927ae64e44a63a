#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `cpack -G DEB` on the build: four packages split as a distribution would,
# each with maintainer, description, copyright file and changelog; the
# libraries with shlibs and the ldconfig trigger; rastool with its manual
# page compressed; no run paths, no symbol tables, and .pc files with the
# prefix /usr. Then lintian, which must report no error (skipped where
# lintian is not installed).
#   deb_test.sh BUILD_DIR WORK_DIR VERSION
set -euo pipefail
build=$1
work=$2
version=$3
fail() { echo "deb_test: $*" >&2; exit 1; }
for tool in dpkg-deb dpkg-shlibdeps; do
  command -v $tool >/dev/null || { echo "deb_test: $tool is not installed: skipped"; exit 77; }
done

rm -rf "$work"
mkdir -p "$work"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
packages=(librasflt0 libhostkern0 librasflt-dev)
[ -e "$build/bin/rastool" ] && packages+=(rastool)
for package in "${packages[@]}"; do
  deb=$(ls "$work/${package}_${version}-"*.deb 2>/dev/null) || fail "no package $package"
  [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "$package has no maintainer"
  [ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 2 ] || fail "$package has no long description"
  tree=$work/tree/$package
  mkdir -p "$tree"
  dpkg-deb -x "$deb" "$tree"
  dpkg-deb -e "$deb" "$tree/DEBIAN"
  for f in copyright changelog.Debian.gz; do
    [ -f "$tree/usr/share/doc/$package/$f" ] || fail "$package lacks /usr/share/doc/$package/$f"
  done
  while IFS= read -r -d '' f; do
    [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
    ! readelf -d "$f" | grep -qE 'RPATH|RUNPATH' || fail "${f#"$tree"} keeps a run path"
    ! readelf -S "$f" | grep -q '\.symtab' || fail "${f#"$tree"} is not stripped"
  done < <(find "$tree/usr" -type f -print0)
done
for package in librasflt0 libhostkern0; do
  grep -q "^lib[a-z]* 0 $package " "$work/tree/$package/DEBIAN/shlibs" || fail "$package has no shlibs"
  grep -qx 'activate-noawait ldconfig' "$work/tree/$package/DEBIAN/triggers" ||
    fail "$package does not activate the ldconfig trigger"
done
if [ -e "$build/bin/rastool" ] && [ -e "$build/tool/rastool.1" ]; then
  [ -f "$work/tree/rastool/usr/share/man/man1/rastool.1.gz" ] || fail "rastool's manual page is not compressed"
fi
grep -qx 'prefix=/usr' "$work/tree/librasflt-dev/usr/lib/pkgconfig/rasflt.pc" || fail "rasflt.pc lacks prefix=/usr"

command -v lintian >/dev/null || { echo "deb_test: packages checked; lintian is not installed: skipped"; exit 77; }
lintian --fail-on error "$work"/*.deb >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian reports errors"; }
grep -v 'running with root privileges' "$work/lintian.log" || true
echo "deb_test: ${packages[*]} made; lintian reports no error"
