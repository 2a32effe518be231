#!/bin/sh
# Installs the build tree into a staging directory, as a sysop or a package
# build would, and runs the installed program in both modes: vortash in
# standard mode and its server-mode name vortfbb from a BBS-style directory.
#
# usage: staged_run.sh CMAKE BUILD_DIR SOURCE_DIR WORK_DIR
set -eu
cmake=$1 build=$2 source=$3 work=$4
. "$source/tests/install/bbs.sh"

rm -rf "$work"
mkdir -p "$work"
stage=$work/stage
DESTDIR=$stage "$cmake" --install "$build" --prefix /usr > "$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }

bin=$stage/usr/bin
[ -x "$bin/vortash" ] || fail "bin/vortash not installed"
[ -L "$bin/vortfbb" ] || fail "bin/vortfbb is not a link"
[ "$(readlink "$bin/vortfbb")" = vortash ] || fail "bin/vortfbb does not point to vortash beside it"
for page in share/man/man1/vortash.1 share/man/man5/vortash-lists.5 share/man/man1/vortash-check.1; do
  [ -s "$stage/usr/$page" ] || fail "$page not installed"
done

run_both_modes "$bin" "$work" "$source"
echo "staged install runs in both modes"
