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
# The manual pages, compressed as Debian keeps them, name the documentation
# folder under the prefix of the install; vortfbb(1) is vortash(1).
for page in share/man/man1/vortash.1 share/man/man5/vortash-lists.5 share/man/man1/vortash-check.1; do
  [ -s "$stage/usr/$page.gz" ] || fail "$page.gz not installed"
  gzip -t "$stage/usr/$page.gz" || fail "$page.gz is no gzip file"
done
[ "$(readlink "$stage/usr/share/man/man1/vortfbb.1.gz")" = vortash.1.gz ] ||
  fail "share/man/man1/vortfbb.1.gz is no link to vortash.1.gz"
gzip -dc "$stage/usr/share/man/man1/vortash.1.gz" | grep -q '^/usr/share/doc/vortash/README.md' ||
  fail "vortash(1) does not name /usr/share/doc/vortash/README.md"
if gzip -dc "$stage/usr/share/man/man1/vortash.1.gz" | grep -q '/usr/local\|@[A-Z_]*@'; then
  fail "vortash(1) names /usr/local or keeps a place-holder after an install to /usr"
fi
doc=$stage/usr/share/doc/vortash
[ -s "$doc/copyright" ] || fail "share/doc/vortash/copyright not installed"
gzip -dc "$doc/changelog.gz" | head -n 1 | grep -q "^vortash ($(sed -n 's/^project(vortash VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt"))" ||
  fail "share/doc/vortash/changelog.gz does not begin with this release"
for example in cron/vortash systemd/vortash.path systemd/vortash.service; do
  [ -s "$doc/examples/$example" ] || fail "example $example not installed"
done

run_both_modes "$bin" "$work" "$source"
echo "staged install runs in both modes"
