#!/bin/sh
# The manual pages render with groff and with man without a single warning.
#
# usage: man_pages.sh MAN_DIR RELEASE
# MAN_DIR holds the pages as built (the release filled in).
set -u
dir=$1 release=$2
command -v groff > /dev/null || { echo "FAIL: groff is missing (Debian package groff-base)"; exit 1; }
command -v man > /dev/null || { echo "FAIL: man is missing (Debian package man-db)"; exit 1; }

status=0
errors=$(mktemp)
rendered=$(mktemp)
trap 'rm -f "$errors" "$rendered"' EXIT
for page in "$dir/vortash.1" "$dir/vortash-lists.5" "$dir/vortash-check.1"; do
  if [ ! -s "$page" ]; then
    echo "FAIL: $page is missing"
    status=1
    continue
  fi
  if grep -n '@[A-Z_]*@' "$page"; then
    echo "FAIL: $page keeps a place-holder"
    status=1
  fi

  LC_ALL=C.UTF-8 groff -ww -man -Tutf8 "$page" > "$rendered" 2> "$errors"
  if [ -s "$errors" ] || [ ! -s "$rendered" ]; then
    echo "FAIL: groff -ww -man -Tutf8 $page:"
    cat "$errors"
    status=1
  fi

  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "$page" 2> "$errors" | cat > "$rendered"
  if [ -s "$errors" ]; then
    echo "FAIL: man -l $page:"
    cat "$errors"
    status=1
  fi
  # The page is there as a whole: its name section and the release in its footer.
  plain=$(sed 's/.\x08//g' "$rendered")
  for want in NAME "SEE ALSO" "VORTASH $release"; do
    printf '%s\n' "$plain" | grep -qF "$want" || { echo "FAIL: man -l $page shows no \"$want\""; status=1; }
  done
done
[ "$status" -eq 0 ] && echo "manual pages render without warnings"
exit "$status"
