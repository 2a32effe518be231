#!/bin/sh
# Builds the Debian package with CPack, checks its control fields and that it
# holds exactly what `cmake --install` installs, then unpacks it into a staging
# directory and runs the packaged program in both modes.
#
# usage: package.sh CMAKE BUILD_DIR SOURCE_DIR RELEASE WORK_DIR
set -eu
cmake=$1 build=$2 source=$3 release=$4 work=$5
. "$source/tests/install/bbs.sh"
command -v dpkg-deb > /dev/null || fail "dpkg-deb is missing (Debian package dpkg)"
cpack=$(dirname "$cmake")/cpack
[ -x "$cpack" ] || cpack=cpack

rm -rf "$work"
mkdir -p "$work"
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
set -- "$work"/pkg/vortash_"$release"_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "no single package vortash_${release}_*.deb in $work/pkg"
deb=$1

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vortash ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$release" ] || fail "Version is $(field Version), not $release"
[ "$(field Section)" = hamradio ] || fail "Section is $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"

# The same contents as the install, owned by root, with the relative link.
dpkg-deb -c "$deb" > "$work/contents.txt"
awk '{ print $6 }' "$work/contents.txt" | sed -e 's|^\./||' -e 's|/$||' | grep -v '^$' | sort > "$work/package.list"
DESTDIR=$work/stage "$cmake" --install "$build" --prefix /usr > "$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }
(cd "$work/stage" && find . -mindepth 1 | sed 's|^\./||' | sort) > "$work/install.list"
if ! diff -u "$work/install.list" "$work/package.list"; then
  fail "the package and the install differ (- install, + package)"
fi
if awk '$2 != "root/root"' "$work/contents.txt" | grep -q .; then
  fail "package files not owned by root"
fi
grep -q '\./usr/bin/vortfbb -> vortash$' "$work/contents.txt" || fail "usr/bin/vortfbb is no link to vortash"

# lintian, where it is installed, finds nothing to report: no error and no
# warning (its informational notes are not shown by default, and not counted).
if command -v lintian > /dev/null; then
  if ! lintian --fail-on error,warning "$deb" > "$work/lintian.txt" 2>&1; then
    grep -v 'running with root privileges' "$work/lintian.txt" >&2
    fail "lintian reports the package (Debian package lintian)"
  fi
else
  echo "lintian is not installed: the package was not checked with it (Debian package lintian)"
fi

dpkg-deb -x "$deb" "$work/unpacked"
run_both_modes "$work/unpacked/usr/bin" "$work" "$source"
echo "package $(basename "$deb") holds the install and runs in both modes"
