#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages as a distribution makes them: a tree of the release
# preset (configured for /usr, so that the libraries, the .pc files and the
# CMake package go to Debian's multiarch folder) built and packed with
# `cpack -G DEB`. Four packages split as a distribution would, each with
# maintainer, description, copyright file and changelog; the libraries with
# shlibs and the ldconfig trigger; rastool with its manual page compressed;
# no run paths, no symbol tables, and .pc files with the prefix /usr. Then
# the packages unpacked into a private root (dpkg -x): the example hosts
# built against it through pkg-config and through find_package, and run,
# and the packaged rastool run from it. Last, lintian, which must report no
# error and no warning but those of CPack's making (skipped where lintian
# is not installed).
#   deb_test.sh SOURCE_DIR WORK_DIR VERSION SAMPLE
set -euo pipefail
source=$1
work=$2
version=$3
sample=$4
fail() { echo "deb_test: $*" >&2; exit 1; }
for tool in dpkg-deb dpkg-shlibdeps dpkg-architecture pkgconf cc; do
  command -v $tool >/dev/null || { echo "deb_test: $tool is not installed: skipped"; exit 77; }
done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=usr/lib/$multiarch

rm -rf "$work"
mkdir -p "$work"
build=$work/build
cmake -S "$source" --preset release -B "$build" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; fail "configure failed"; }
cmake --build "$build" -j "${JOBS:-4}" >>"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log"; fail "build failed"; }
debs=$work/debs
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$debs" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
packages=(librasflt0 libhostkern0 librasflt-dev)
[ -e "$build/bin/rastool" ] && packages+=(rastool)
root=$work/root
for package in "${packages[@]}"; do
  deb=$(ls "$debs/${package}_${version}-"*.deb 2>/dev/null) || fail "no package $package"
  [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "$package has no maintainer"
  [ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 2 ] || fail "$package has no long description"
  tree=$work/tree/$package
  mkdir -p "$tree"
  dpkg-deb -x "$deb" "$tree"
  dpkg-deb -e "$deb" "$tree/DEBIAN"
  dpkg-deb -x "$deb" "$root"
  for f in copyright changelog.Debian.gz; do
    [ -f "$tree/usr/share/doc/$package/$f" ] || fail "$package lacks /usr/share/doc/$package/$f"
  done
  while IFS= read -r -d '' f; do
    [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
    ! readelf -d "$f" | grep -qE 'RPATH|RUNPATH' || fail "${f#"$tree"} keeps a run path"
    ! readelf -S "$f" | grep -q '\.symtab' || fail "${f#"$tree"} is not stripped"
  done < <(find "$tree/usr" -type f -print0)
  # Nothing of a library package outside the multiarch folder but its docs.
  strays=$(cd "$tree" && find usr -type f ! -path "$libdir/*" ! -path 'usr/share/*' ! -path 'usr/include/*' \
    ! -path usr/bin/rastool)
  [ -z "$strays" ] || fail "$package holds files outside $libdir: $strays"
done
for package in librasflt0 libhostkern0; do
  grep -q "^lib[a-z]* 0 $package " "$work/tree/$package/DEBIAN/shlibs" || fail "$package has no shlibs"
  grep -qx 'activate-noawait ldconfig' "$work/tree/$package/DEBIAN/triggers" ||
    fail "$package does not activate the ldconfig trigger"
done
if [ -e "$build/bin/rastool" ] && [ -e "$build/tool/rastool.1" ]; then
  [ -f "$work/tree/rastool/usr/share/man/man1/rastool.1.gz" ] || fail "rastool's manual page is not compressed"
fi
for f in librasflt.so.0 libhostkern.so.0 librasflt.so libhostkern.so pkgconfig/rasflt.pc \
  pkgconfig/rasflt-module.pc cmake/rasflt/rasfltConfig.cmake; do
  [ -e "$root/$libdir/$f" ] || fail "no $libdir/$f in the packages"
done
grep -qx 'prefix=/usr' "$root/$libdir/pkgconfig/rasflt.pc" || fail "rasflt.pc lacks prefix=/usr"

# The example hosts against the private root: through pkg-config (the root
# as its system root: pkgconf's --define-prefix would take the folder two
# above the multiarch one) and through find_package. The packages carry
# no run path: the libraries come from LD_LIBRARY_PATH, as from
# /usr/lib/<multiarch> once installed.
export LD_LIBRARY_PATH=$root/$libdir
examples=$root/usr/share/doc/rasflt/examples
pc() { PKG_CONFIG_PATH="" PKG_CONFIG_LIBDIR=$root/$libdir/pkgconfig PKG_CONFIG_SYSROOT_DIR=$root pkgconf "$@"; }
pc --exists rasflt rasflt-module || fail "pkgconf does not find rasflt and rasflt-module in the root"
# shellcheck disable=SC2046
cc -std=c89 -Wall -Werror "$examples/rassave.c" $(pc --cflags --libs rasflt) -o "$work/rassave-pc" ||
  fail "rassave does not build through pkg-config"
# shellcheck disable=SC2046
cc -Wall -Werror "$examples/rascount.c" "$examples/countkern.c" $(pc --cflags --libs rasflt-module) \
  -Wl,--export-dynamic-symbol='host*' -o "$work/rascount-pc" || fail "rascount does not build through pkg-config"
"$work/rassave-pc" "$sample" "$work/saved.ras" 24 rle >"$work/rassave.log" ||
  fail "rassave built through pkg-config does not run: $(cat "$work/rassave.log")"
"$work/rascount-pc" "$sample" "$work/counted.ras" >"$work/rascount.log" ||
  fail "rascount built through pkg-config does not run: $(cat "$work/rascount.log")"
grep -q 'hostOpen' "$work/rascount.log" || fail "rascount counted no call of its own kernel"
cmake -S "$examples" -B "$work/examples" -DCMAKE_PREFIX_PATH="$root/usr" \
  -DCMAKE_C_FLAGS="-Wall -Werror" >"$work/examples.log" 2>&1 || { cat "$work/examples.log"; fail "find_package fails"; }
grep -q "$root/$libdir/cmake/rasflt" "$work/examples/CMakeCache.txt" ||
  fail "find_package took rasflt from elsewhere than the root"
cmake --build "$work/examples" >>"$work/examples.log" 2>&1 ||
  { cat "$work/examples.log"; fail "the examples do not build through find_package"; }
"$work/examples/rasinfo" "$sample" | head -1 | grep -qx "128x96, 8 bits, None, 96 rows, 256 colours" ||
  fail "rasinfo built through find_package does not run"
if [ -e "$root/usr/bin/rastool" ]; then
  # From /usr/bin, rastool finds the module in ../lib/<multiarch>.
  env -u RASFLT_MODULE "$root/usr/bin/rastool" info "$sample" | grep -q '128 x 96, 8 bits per pixel' ||
    fail "the packaged rastool does not find the packaged module"
fi

command -v lintian >/dev/null || { echo "deb_test: packages checked; lintian is not installed: skipped"; exit 77; }
lintian --fail-on error "$debs"/*.deb >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian reports errors"; }
# CPack's own: a changelog that closes no bug, and ldconfig called from
# postinst and postrm beside the trigger.
warnings=$(grep '^W: ' "$work/lintian.log" | grep -vE ': (initial-upload-closes-no-bugs|maintscript-calls-ldconfig) ' || true)
[ -z "$warnings" ] || fail "lintian warns: $warnings"
echo "deb_test: ${packages[*]} made in $libdir and used from a private root; lintian reports no error"
