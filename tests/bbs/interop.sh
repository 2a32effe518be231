#!/bin/sh
# VORTASH beside the real BBS of Debian's `fbb` package, headless on loopback:
#
# 1. Messages posted into the BBS for two lists, KIVOR and a restricted list
#    are exported by it to VORTASH's export file; VORTASH reads and explodes
#    them. A message to SRVLST makes the BBS run vortfbb as its server, which
#    takes its settings from the BBS's fbb.conf.
# 2. Every record VORTASH wrote for that run and for the example BBS directory
#    (examples/), and every copy of the server run, is imported by the BBS as
#    a message of its own whose BID is the record's MID.
# 3. The same records imported again are refused as duplicates.
# 4. A long run appends straight to the BBS's import file while the BBS
#    imports it every minute: through the import lock, every copy arrives
#    whole and none is lost.
# 5. A copy re-addressed to this BBS under the name it came with comes back
#    into the export, and a message to a name the BBS routes to the exploder
#    comes with the exploder's forward name as its at-field; the run sends
#    each to the SYSOP at once instead, and those copies stay, the sysop's
#    call getting a copy of each (readdress_loop.sh).
#
# The BBS reads its import file about once a minute, so each step waits for
# it, never longer than a few minutes; the whole test takes about five. Run as
# root, it runs again as an ordinary user.
#
# usage: interop.sh VORTASH_BINARY SOURCE_DIR
# Exit status 77 (skipped) when the package is not installed.
set -eu
program=$1 source=$2
. "$source/tests/bbs/headless_bbs.sh"
. "$source/tests/bbs/readdress_loop.sh"
. "$source/tests/bbs/ordinary_user.sh"
bbs_test_start "$0" "$program" "$source"

# A folder with a lower-case path (the BBS lower-cases its forward file paths).
work=/tmp/vortash-bbs.$$
rm -rf "$work"
mkdir "$work"
bbs=$work/bbs
hname=N0XBBS.#NCA.CA.USA.NOAM
cleanup() {
  bbs_stop "$bbs"
  [ -z "${feeder_pid:-}" ] || kill "$feeder_pid" 2> /dev/null || true
  [ -z "${watch_pid:-}" ] || kill "$watch_pid" 2> /dev/null || true
  if [ "${keep:-no}" = yes ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# The MIDs of the records of the output file $1, one a line.
mids_of() {
  tr -d '\r' < "$1" | awk 'start { if (match($0, /\$R[0-9A-F]+-N0XBBS$/)) print substr($0, RSTART + 1) }
                           { start = ($0 == "/EX") } BEGIN { start = 1 }'
}

# Fails unless every MID in the file $1 is the BID of exactly one message of
# the BBS.
check_imported_once() {
  bbs_messages "$bbs" | cut -f 7 | sort > "$work/bids"
  while read -r mid; do
    n=$(grep -cx -- "$mid" "$work/bids" || true)
    [ "$n" -eq 1 ] || { keep=yes; fail "MID $mid is the BID of $n messages of the BBS, not 1 ($2)"; }
  done < "$1"
}

# --- The BBS -------------------------------------------------------------
bbs_make "$bbs" N0XBBS "$hname"
bbs_forward_to_file "$bbs" VORTAS "$bbs/export/vortash.exp"
for name in MYLIST CLOSED KIVOR; do bbs_route_to "$bbs" "$name" VORTAS; done
loop_set_up "$bbs"
bbs_server "$bbs" SRVLST vortfbb "$program"
dos_lines "$bbs/data/FWD/SRVLST.dst" "# SRVLST - run by the BBS as a server" \
  "N7CALL@N1XBBS.#NCA.CA.USA.NOAM" "N8CALL"
bbs_start "$bbs"

# --- 1. Posted, exported, exploded ----------------------------------------
dos_lines "$work/posted" \
  "SP MYLIST @ N0XBBS < N1CALL" "Net tonight" \
  "The net meets at 8." "/EX" \
  "SP MYLIST @ N0XBBS < N2CALL \$12_N1XBBS" "Net moved" \
  "R:260101/1200Z 12@N1XBBS.#NCA.CA.USA.NOAM [Near] \$:12_N1XBBS" \
  "From: N2CALL@N1XBBS.#NCA.CA.USA.NOAM" "Subject: Net moved" "" \
  "The net moves to 9." "/EX" \
  "SP KIVOR @ N0XBBS < N3CALL" "Two friends" \
  "To: KIVOR@N0XBBS N4CALL N5CALL@N1XBBS.#NCA.CA.USA.NOAM" \
  "A note to two friends." "/EX" \
  "SP MYLIST @ N0XBBS < N4CALL" "SENDLIST" "" "/EX" \
  "SP CLOSED @ N0XBBS < N5CALL \$13_N1XBBS" "SUBSCRIBE please" \
  "R:260101/1201Z 13@N1XBBS.#NCA.CA.USA.NOAM [Near] \$:13_N1XBBS" \
  "Add me." "/EX" \
  "SP SRVLST @ N0XBBS < N2CALL \$14_N1XBBS" "To the server" \
  "R:260101/1202Z 14@N1XBBS.#NCA.CA.USA.NOAM [Near] \$:14_N1XBBS" \
  "Through vortfbb." "/EX"
loop_record >> "$work/posted"
bbs_post "$bbs" "$work/posted"
bbs_wait_imported "$bbs"
export_file=$bbs/export/vortash.exp
records() { tr -d '\r' < "$1" | grep -cx '/EX' || true; }
exported_all() { [ -f "$export_file" ] && [ "$(records "$export_file")" -ge 7 ]; }
wait_for 240 "the BBS to export 7 messages to $export_file" exported_all
sleep 2
mkdir -p "$work/exploder/lists"
cp "$export_file" "$work/exported"
dos_lines "$work/exploder/lists/MYLIST.dst" "# MYLIST - the test list" "*CONFIRM" \
  "N1CALL" "N2CALL@N1XBBS.#NCA.CA.USA.NOAM" "N6CALL@N2XBBS.#NCA.CA.USA.NOAM" \
  "KIVOR@N3XBBS.#NCA.CA.USA.NOAM" "N9CALL@N3XBBS.#NCA.CA.USA.NOAM" "***EOF"
dos_lines "$work/exploder/lists/CLOSED.dst" "# CLOSED - asked for" "*RESTRICT" "N1CALL"
printf 1000 > "$work/exploder/lists/KivorBID.nr"
# The run reads the export where the BBS writes it, and learns from the BBS's
# fbb.conf and forward.sys the name the BBS forwards to it under (VORTAS).
(cd "$work/exploder" && FBBCONF=$bbs/conf/fbb.conf "$program" -r "$export_file" -w run.imp -d lists -l . "$hname") \
  2> "$work/exploder/stderr" || { cat "$work/exploder/stderr" >&2; fail "the run on the export failed"; }

# What the BBS exported, as VORTASH saw it: one copy per member, the relay
# copy, the KIVOR addresses, a notice, the SENDLIST reply, the SYSOP forward.
tr -d '\r' < "$work/exploder/run.imp" > "$work/run.txt"
for line in \
    'S N2CALL @ N1XBBS.#NCA.CA.USA.NOAM < N1CALL $R' \
    'S N6CALL @ N2XBBS.#NCA.CA.USA.NOAM < N1CALL $R' \
    'SP KIVOR @ N3XBBS.#NCA.CA.USA.NOAM < N1CALL $R' \
    'SP N1CALL @ N0XBBS.#NCA.CA.USA.NOAM < N0XBBS $R' \
    'S N1CALL < N2CALL $R' \
    'S N6CALL @ N2XBBS.#NCA.CA.USA.NOAM < N2CALL $R' \
    'SP N2CALL @ N1XBBS.#NCA.CA.USA.NOAM < N0XBBS $R' \
    'S N4CALL < N3CALL $R' \
    'S N5CALL @ N1XBBS.#NCA.CA.USA.NOAM < N3CALL $R' \
    'SP N4CALL @ N0XBBS.#NCA.CA.USA.NOAM < N0XBBS $R' \
    'SP SYSOP @ N0XBBS < N5CALL $R' \
    'SP N5CALL @ N1XBBS.#NCA.CA.USA.NOAM < N0XBBS $R'; do
  grep -qF -- "$line" "$work/run.txt" || { keep=yes; fail "the run on the BBS export lacks a record: $line"; }
done
grep -q '^S[^ ]* N1CALL < N1CALL ' "$work/run.txt" && fail "the sender N1CALL got a copy"
echo "1. the BBS exported $(records "$work/exported") messages; VORTASH made $(records "$work/run.txt") records of them"
loop_check_run "$work/exported" "$work/run.txt"

# The example BBS directory, with a counter of its own so its MIDs differ.
cp -R "$source/examples" "$work/example"
rm -f "$work/example/vortash.imp"
printf 2000 > "$work/example/sys/KivorBID.nr"
(cd "$work/example" && "$program" "$hname") 2> "$work/example/stderr" ||
  { cat "$work/example/stderr" >&2; fail "the run on examples/ failed"; }

# --- 2. Imported, each with its MID as BID --------------------------------
cat "$work/exploder/run.imp" "$work/example/vortash.imp" > "$work/both.imp"
mids_of "$work/both.imp" > "$work/both.mids"
[ "$(wc -l < "$work/both.mids")" -eq "$(records "$work/both.imp")" ] || fail "a record without a MID"
bbs_post "$bbs" "$work/both.imp"
bbs_wait_imported "$bbs"
check_imported_once "$work/both.mids" "first import"
echo "2. the BBS imported all $(wc -l < "$work/both.mids") records, each with its MID as BID"

# The server run: the message to SRVLST was handed to vortfbb, which read the
# BBS's fbb.conf and wrote one copy per member to the import file.
bbs_messages "$bbs" > "$work/messages"
awk -F '\t' '$5 == "SRVLST"' "$work/messages" | grep -q . || fail "the message to SRVLST is not on the BBS"
for member in 'N7CALL	N1XBBS.#NCA.CA.USA.NOAM	R0002-N0XBBS' 'N8CALL		R0003-N0XBBS'; do
  cut -f 5-7 "$work/messages" | grep -qxF -- "$member" ||
    { keep=yes; fail "no copy of the server run to $member on the BBS"; }
done
[ -f "$bbs/data/LOG/KivorBID.nr" ] || fail "vortfbb kept no counter in the BBS's data/LOG/"
echo "   the server vortfbb sent SRVLST's copies, imported with their MIDs"

# --- 3. A second import is refused ----------------------------------------
count=$(bbs_messages "$bbs" | wc -l)
bbs_post "$bbs" "$work/both.imp"
bbs_wait_imported "$bbs"
check_imported_once "$work/both.mids" "second import"
[ "$(bbs_messages "$bbs" | wc -l)" -eq "$count" ] || fail "the second import added messages"
echo "3. the second import of the same records added nothing"

# --- 4. A long run appends while the BBS imports --------------------------
# The export comes through a named pipe, one record every 2.5 seconds, each
# padded to the exploder's read block (16 KB) so it is read, exploded and
# appended as soon as it is written. The run lasts some 100 seconds, so that
# the BBS, which imports about once a minute, imports while it goes.
members=10 messages=40
mkdir -p "$work/long/lists"
: > "$work/long/lists/LONG.dst"
i=1
while [ $i -le $members ]; do printf 'L%02dCAL\r\n' $i >> "$work/long/lists/LONG.dst"; i=$((i + 1)); done
dos_lines "$work/long/lists/LONG.sgn" "-- end of a LONG copy"
printf 5000 > "$work/long/lists/KivorBID.nr"
mkfifo "$work/long/export"
feed() {
  pad=$(printf '%063d' 0 | tr 0 x)
  m=1
  while [ $m -le $messages ]; do
    # 256 lines of 65 bytes: more than one read block per record.
    printf 'SP LONG @ N0XBBS < N1CALL\r\nPart %d\r\n' $m
    j=1
    while [ $j -le 256 ]; do printf '%s\r\n' "$pad"; j=$((j + 1)); done
    printf '/EX\r\n'
    sleep 2.5
    m=$((m + 1))
  done
}
# Counts the imports the BBS makes while the run goes on.
watch_imports() {
  seen=no
  while :; do
    if [ -e "$bbs/mail/mail.in" ]; then seen=yes
    elif [ $seen = yes ]; then echo import >> "$work/long/imports"; seen=no; fi
    sleep 0.2
  done
}
watch_imports &
watch_pid=$!
feed > "$work/long/export" &
feeder_pid=$!
start=$(date +%s)
(cd "$work/long" && "$program" -r export -w "$bbs/mail/mail.in" -d lists "$hname") \
  2> "$work/long/stderr" || { cat "$work/long/stderr" >&2; fail "the long run failed"; }
took=$(($(date +%s) - start))
wait "$feeder_pid" || true
feeder_pid=
# Copies the BBS holds already when the run ends came in while it appended:
# that counts as an import during the run even when the watcher, which looks
# five times a second, missed the moment the import file was gone.
# (The BBS may be writing its message directory just then; a read that finds
# it half written counts nothing.)
during=$( (bbs_messages "$bbs" 2> /dev/null || true) | awk -F '\t' '$7 ~ /^R1[0-9A-F]+-N0XBBS$/' | wc -l)
bbs_wait_imported "$bbs"
kill "$watch_pid" 2> /dev/null || true
watch_pid=
imports=$(wc -l < "$work/long/imports" 2> /dev/null || echo 0)
[ "$during" -eq 0 ] || [ "$imports" -ge 1 ] || imports=1
[ "$imports" -ge 1 ] || fail "the BBS made no import while the long run appended (it took ${took}s)"
# Every copy once, with its MID as BID and its whole text.
n=0
: > "$work/long/mids"
while [ $n -lt $((members * messages)) ]; do
  printf 'R%04X-N0XBBS\n' $((5001 + n)) >> "$work/long/mids"
  n=$((n + 1))
done
check_imported_once "$work/long/mids" "long run"
bbs_messages "$bbs" | awk -F '\t' '$7 ~ /^R1[0-9A-F]+-N0XBBS$/ { print $3 }' > "$work/long/numbers"
while read -r number; do
  text=$bbs/mail/mail$((number % 10))/$(printf 'm_%06d.mes' "$number")
  tr -d '\r' < "$text" | grep -qx -- '-- end of a LONG copy' || { keep=yes; fail "message $number came in part: $text"; }
done < "$work/long/numbers"
echo "4. a run of ${took}s appended $((members * messages)) copies across $imports imports; all came whole"
loop_check_end "$bbs"
