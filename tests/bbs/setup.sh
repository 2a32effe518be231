#!/bin/sh
# The README's "Setting up on a Debian BBS", typed as it stands on two fresh
# headless BBSs of Debian's `fbb` package, one per mode:
#
# 1. The shell blocks of each mode's steps are taken from the README, with the
#    package's paths moved into the BBS's own folder, and run in order.
# 2. Standard mode: a message to MYLIST goes into the BBS, which writes it to
#    the export file; the cron line's command explodes it; the BBS imports a
#    copy for every member.
# 3. Server mode: a message to SRVLST makes the BBS run vortfbb, and the BBS
#    imports a copy for every member. A message to BADLST, whose list holds a
#    NUL byte, fails: the BBS deletes it and tells its SYSOP, and the run has
#    kept the message in LOG/ with its reason in LOG/Failed.log.
#
# Both BBSs work at once; the test waits on their one-minute import and
# forward cycles, some three minutes in all. Run as root, it runs again as an
# ordinary user.
#
# usage: setup.sh VORTASH_BINARY SOURCE_DIR
# Exit status 77 (skipped) when the package is not installed.
set -eu
program=$1 source=$2
. "$source/tests/bbs/headless_bbs.sh"
. "$source/tests/bbs/ordinary_user.sh"
bbs_test_start "$0" "$program" "$source"

work=$(bbs_work_folder vortash-setup)
hname=N0XBBS.#NCA.CA.USA.NOAM
std=$work/std srv=$work/srv
cleanup() {
  bbs_stop "$std"
  bbs_stop "$srv"
  if [ "${keep:-no}" = yes ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# The shell blocks of the README's set-up steps for the mode $1 ("Standard
# mode" or "Server mode"), in order, with the package's paths moved below the
# BBS folder $2 and the installed programs replaced by the one under test.
setup_steps() {
  awk -v mode="$1:" '
    /^## / { in_section = ($0 == "## Setting up on a Debian BBS"); part = ""; next }
    !in_section { next }
    /^[A-Z][a-z]+ mode:$/ { part = $0; next }
    part != mode { next }
    /^ *```sh$/ { in_block = 1; next }
    /^ *```$/ { in_block = 0; next }
    in_block { sub(/^ +/, ""); print }
  ' "$source/README.md" |
    sed -e "s|/etc/ax25/fbb/|$2/conf/|g" -e "s|/var/ax25/fbb/mail/|$2/mail/|g" \
        -e "s|/var/ax25/fbb/|$2/data/|g" -e "s|/usr/lib/x86_64-linux-gnu/fbb/server/|$2/server/|g" \
        -e "s|/etc/cron.d/|$2/cron.d-|g" -e "s|/usr/bin/vortash|$program|g" \
        -e "s|/usr/bin/vortfbb|$program|g"
}

# The BBSs as the package leaves them: its bbs.sys, with its numbered lines.
for dir in "$std" "$srv"; do
  bbs_make "$dir" N0XBBS "$hname"
  cp /etc/ax25/fbb/bbs.sys "$dir/conf/"
done

# --- 1. The steps -------------------------------------------------------
setup_steps "Standard mode" "$std" > "$work/std-steps.sh"
setup_steps "Server mode" "$srv" > "$work/srv-steps.sh"
[ "$(grep -c . "$work/std-steps.sh")" -ge 5 ] || fail "the README's standard-mode steps hold too few commands"
[ "$(grep -c . "$work/srv-steps.sh")" -ge 4 ] || fail "the README's server-mode steps hold too few commands"
sh -eu "$work/std-steps.sh" || { cat "$work/std-steps.sh" >&2; fail "a standard-mode step failed"; }
sh -eu "$work/srv-steps.sh" || { cat "$work/srv-steps.sh" >&2; fail "a server-mode step failed"; }
grep -q VORTAS "$std/conf/bbs.sys" || fail "step 3 did not name VORTAS in bbs.sys"
# The cron line's command, without its times and user.
cron_command=$(sed -n 's/^\([^ ]* \)\{5\}[^ ]* //p' "$std/cron.d-vortash")
[ -n "$cron_command" ] || fail "no cron line in $std/cron.d-vortash"
# A second server list, whose list file holds a NUL byte: its runs fail.
echo "server = BADLST vortfbb Mailing list BADLST" >> "$srv/conf/fbb.conf"
printf 'N1CALL\r\nN2\000CALL\r\n' > "$srv/data/FWD/BADLST.dst"
bbs_start "$std"
bbs_start "$srv"
echo "1. the README's steps ran: $(grep -c . "$work/std-steps.sh") commands for standard mode, $(grep -c . "$work/srv-steps.sh") for server mode"

dos_lines "$work/std-posted" "SP MYLIST @ N0XBBS < N9CALL" "Net tonight" "The net meets at 8." "/EX"
dos_lines "$work/srv-posted" "SP SRVLST @ N0XBBS < N9CALL" "Net tomorrow" "The net meets at 9." "/EX" \
  "SP BADLST @ N0XBBS < N9CALL" "Lost?" "Never lost." "/EX"
bbs_post "$std" "$work/std-posted"
bbs_post "$srv" "$work/srv-posted"

# Fails unless the BBS $1 holds a message from N9CALL to each member of the
# test lists with one of the exploder's MIDs as its BID.
check_members() {
  bbs_messages "$1" > "$work/messages"
  for member in 'N1CALL	' 'N2CALL	N1XBBS.#NCA.CA.USA.NOAM'; do
    awk -F '\t' -v m="$member" '$4 == "N9CALL" && $5 "\t" $6 == m && $7 ~ /^R[0-9A-F]+-N0XBBS$/' \
      "$work/messages" | grep -q . || { keep=yes; fail "no copy to $member on the BBS $1 ($2)"; }
  done
}

# --- 2. Standard mode ---------------------------------------------------
bbs_wait_imported "$std"
export_file=$std/data/vortash/vortash.exp
exported() { [ -f "$export_file" ] && tr -d '\r' < "$export_file" | grep -qx '/EX'; }
wait_for 240 "the BBS to write the export file $export_file" exported
sleep 2
sh -c "$cron_command" || { cat "$std/data/vortash/vortash.err" >&2; fail "the cron line's run failed"; }
[ ! -e "$export_file" ] || fail "the cron line's run left the export file"
bbs_wait_imported "$std"
check_members "$std" "standard mode"
echo "2. standard mode: the BBS exported the message, the cron line's run exploded it, and every member's copy is on the BBS"

# --- 3. Server mode -----------------------------------------------------
bbs_wait_imported "$srv"
kept_in_log() { ls "$srv/data/LOG/" | grep -q '^Failed-[0-9]\{6\}-[0-9]\{6\}-l_serv[0-9]*\.in$'; }
wait_for 120 "the failed run on BADLST to keep its message in $srv/data/LOG/" kept_in_log
# The copies of SRVLST go in with the next import.
sleep 5
bbs_wait_imported "$srv"
check_members "$srv" "server mode"
kept=$(ls "$srv/data/LOG/" | grep '^Failed-')
tr -d '\r' < "$srv/data/LOG/$kept" | grep -qx 'Never lost.' || { keep=yes; fail "the kept $kept lacks the message's text"; }
tr -d '\r' < "$srv/data/LOG/Failed.log" > "$work/failed.log"
grep -q "^# .* ended with status 2; the message is kept as $srv/data/LOG/$kept\$" "$work/failed.log" ||
  { keep=yes; fail "Failed.log names no failed run kept as $kept"; }
grep -q "BADLST.dst" "$work/failed.log" || { keep=yes; fail "Failed.log does not name the list that failed"; }
ls "$srv/data/" | grep -q '^l_serv' && { keep=yes; fail "a copy of the BBS stayed in its data folder"; }
bbs_messages "$srv" > "$work/messages"
awk -F '\t' '$2 == "K" && $5 == "BADLST"' "$work/messages" | grep -q . ||
  { keep=yes; fail "the BBS did not delete the message of the failed run"; }
awk -F '\t' '$4 == "N0XBBS" && $5 == "N0SYS"' "$work/messages" | grep -q . ||
  { keep=yes; fail "the BBS did not tell its SYSOP of the failed run"; }
echo "3. server mode: every member's copy is on the BBS; the failed run's message is kept as LOG/$kept, the BBS told its SYSOP"
