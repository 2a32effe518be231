#!/bin/sh
# List mail across a network of four real BBSs of Debian's `fbb` package,
# headless on loopback:
#
#     N3XBBS --- N0XBBS --- N1XBBS --- N2XBBS
#
# N0XBBS runs vortfbb as the server of two lists with the same members, two
# on each BBS (a sender S<n>CALL and a member M<n>CALL) and two relay groups
# (KIVOR@N1XBBS, KIVOR@N3XBBS): NET as it comes, NETRH with *ROUTEHERE. A
# BBS forwards to each neighbour into a file, which the test pumps into the
# neighbour's import file under its lock, as a forward would carry it.
#
# 1. Each sender writes to both lists from its own BBS: 36 copies a list.
# 2. A copy arrives at its member's BBS, or a BBS holds it: it forwards no
#    message to a BBS its routing lines name, and tells its SYSOP of a
#    PING-PONG. NET: every copy names the sender's home BBS, so the copies
#    held are exactly those to a member on the sender's BBS (and the relay
#    copy to an exploder there) and those whose way passes it.
#    NETRH: no copy is held.
# 3. The members M<n>CALL answer every copy as soon as they have it, as SR
#    answers it: to the sender at the BBS of the bottom line of the copy's
#    routing lines. NET: every reply reaches the sender's home BBS. (The
#    BBS's own SR needs a registered user in a session; the replies are
#    written as it writes them and go in through the member's BBS.)
# 4. The white pages of every BBS still give each sender and member its own
#    BBS as home: every BBS registers its own users there before it starts,
#    as the NH command does, and no copy may make a BBS learn another home
#    for a sender. (Messages that come in through the import file teach a
#    BBS only the BBSs of their routing lines; a home BBS of a sender it
#    guesses from the first routing line of a forwarded message.)
#
# It prints what arrived and what was held for each list. Every step waits
# for the BBSs, which forward and import about once a minute, so a message
# takes some two minutes from one BBS to the next: the whole test takes about
# fifteen. Run as root, it runs again as an ordinary user.
#
# usage: network.sh VORTASH_BINARY SOURCE_DIR
# Exit status 77 (skipped) when the package is not installed.
set -eu
program=$1 source=$2
. "$source/tests/bbs/headless_bbs.sh"
. "$source/tests/bbs/ordinary_user.sh"
bbs_test_start "$0" "$program" "$source"

# A folder with a lower-case path (the BBS lower-cases its forward file paths).
work=/tmp/vortash-net.$$
rm -rf "$work"
mkdir -p "$work/link" "$work/state"
cleanup() {
  [ -z "${pump_pid:-}" ] || kill "$pump_pid" 2> /dev/null || true
  for n in 0 1 2 3; do bbs_stop "$work/n$n"; done
  if [ "${keep:-no}" = yes ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM
started=$(date +%s)
say() { echo "[$(($(date +%s) - started))s] $*"; }

# --- The network ----------------------------------------------------------
# Each link names the BBS it forwards to, the file, and the BBSs behind it.
for n in 0 1 2 3; do bbs_make "$work/n$n" "N${n}XBBS" "N${n}XBBS.#NCA.CA.USA.NOAM"; done
# Each BBS's own users, registered there as the NH command would.
for b in 0 1 2 3; do
  for user in S M; do bbs_register_home "$work/n$b" "$user${b}CALL" "N${b}XBBS.#NCA.CA.USA.NOAM"; done
done
bbs_forward_to_file "$work/n0" N1XBBS "$work/link/n0-n1.fwd" N2XBBS
bbs_forward_to_file "$work/n0" N3XBBS "$work/link/n0-n3.fwd"
bbs_forward_to_file "$work/n1" N0XBBS "$work/link/n1-n0.fwd" N3XBBS
bbs_forward_to_file "$work/n1" N2XBBS "$work/link/n1-n2.fwd"
bbs_forward_to_file "$work/n2" N1XBBS "$work/link/n2-n1.fwd" N0XBBS N3XBBS
bbs_forward_to_file "$work/n3" N0XBBS "$work/link/n3-n0.fwd" N1XBBS N2XBBS
links="n0-n1 n0-n3 n1-n0 n1-n2 n2-n1 n3-n0"

members="S0CALL M0CALL"
for n in 1 2 3; do
  members="$members S${n}CALL@N${n}XBBS.#NCA.CA.USA.NOAM M${n}CALL@N${n}XBBS.#NCA.CA.USA.NOAM"
done
bbs_server "$work/n0" NET vortfbb "$program"
bbs_server "$work/n0" NETRH vortfbb "$program"
# shellcheck disable=SC2086 # one member a word
dos_lines "$work/n0/data/FWD/NET.dst" "# NET - across the network" $members \
  "KIVOR@N1XBBS.#NCA.CA.USA.NOAM" "R1CALL" "***EOF" "KIVOR@N3XBBS.#NCA.CA.USA.NOAM" "R3CALL" "***EOF"
# shellcheck disable=SC2086
dos_lines "$work/n0/data/FWD/NETRH.dst" "# NETRH - members behind the senders' BBSs" $members \
  "KIVOR@N1XBBS.#NCA.CA.USA.NOAM" "R1CALL" "***EOF" "KIVOR@N3XBBS.#NCA.CA.USA.NOAM" "R3CALL" "***EOF" \
  "*ROUTEHERE"

for n in 0 1 2 3; do
  bbs_start "$work/n$n" &
  eval "start_$n=\$!"
done
for n in 0 1 2 3; do eval "wait \$start_$n" || fail "BBS N${n}XBBS did not start"; done
say "four BBSs running"

# Carries what each BBS forwards into the next one's import file. The BBS
# writes a forward file under its lock (the path with the extension .lck),
# so the file is taken only while that lock is held.
pump() {
  while :; do
    for link in $links; do
      file=$work/link/$link.fwd
      [ -s "$file" ] || continue
      (set -C; : > "$work/link/$link.lck") 2> /dev/null || continue
      mv "$file" "$work/link/$link.taken"
      rm -f "$work/link/$link.lck"
      bbs_append "$work/${link#*-}" "$work/link/$link.taken"
      cat "$work/link/$link.taken" >> "$work/link/$link.carried"
      rm -f "$work/link/$link.taken"
    done
    sleep 0.5
  done
}
pump &
pump_pid=$!

# --- What the BBSs hold -------------------------------------------------
# The messages of every BBS ($work/state/n<n>, as bbs_messages gives them,
# the BBS's number in a last field) and the BIDs of the messages each one
# holds after a ping-pong ($work/state/held, "n<n> BID"). A message
# directory read while the BBS writes it counts nothing this time.
take_state() {
  : > "$work/state/held"
  for n in 0 1 2 3; do
    dir=$work/n$n
    (bbs_messages "$dir") 2> /dev/null | sed "s/\$/	n$n/" > "$work/state/n$n" || : > "$work/state/n$n"
    awk -F '\t' '$5 == "N0SYS" { print $3 }' "$work/state/n$n" | while read -r number; do
      text=$dir/mail/mail$((number % 10))/$(printf 'm_%06d.mes' "$number")
      tr -d '\r' < "$text" 2> /dev/null | sed -n 's/^Duplicate reverse forward of # \([0-9]*\) .*/\1/p'
    done | while read -r held; do
      awk -F '\t' -v m="$held" -v n="n$n" '$3 == m { print n, $7 }' "$work/state/n$n"
    done >> "$work/state/held"
  done
}

# The BBS folder of an at-field, by its first part: n1 for N1XBBS.#NCA...,
# n0 for no at-field.
bbs_of() {
  case $1 in
    N[0-3]XBBS*) echo "n$(echo "$1" | cut -c 2)" ;;
    *) echo n0 ;;
  esac
}

# --- 1. Each sender writes to both lists ----------------------------------
for n in 0 1 2 3; do
  dos_lines "$work/post$n" \
    "SP NET @ N0XBBS < S${n}CALL" "NET from S${n}CALL" "To the list, as it comes." "/EX" \
    "SP NETRH @ N0XBBS < S${n}CALL" "NETRH from S${n}CALL" "To the list with *ROUTEHERE." "/EX"
  bbs_append "$work/n$n" "$work/post$n"
done

# The copies N0XBBS holds so far, one a line, separated by tabs: list,
# sender, addressee, at-field, MID, the BBS it goes to, the sender's BBS.
# The list is read from the copy's Resent-Sender:.
: > "$work/copies"
add_new_copies() {
  awk -F '\t' '$7 ~ /^R[0-9A-F]+-N0XBBS$/ { print $3, $4, $5, $6, $7 }' "$work/state/n0" |
    while read -r number sender addressee at mid; do
      # A local member has no at-field: "-" stands for it.
      [ -n "$mid" ] || { mid=$at; at=-; }
      ! grep -q "	$mid	" "$work/copies" || continue
      text=$work/n0/mail/mail$((number % 10))/$(printf 'm_%06d.mes' "$number")
      list=$(tr -d '\r' < "$text" 2> /dev/null | sed -n 's/^Resent-Sender: \([A-Z]*\)@.*/\1/p')
      [ -n "$list" ] || continue
      home=$(bbs_of "N$(echo "$sender" | cut -c 2)XBBS")
      printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$list" "$sender" "$addressee" "$at" "$mid" "$(bbs_of "$at")" \
        "$home" >> "$work/copies"
    done
}

# The members' answers (step 3), written while the copies come in: each
# member M<n>CALL answers every copy it got as soon as it has it, to the
# sender at the BBS of the bottom line of the copy's routing lines as its BBS
# stored them. $work/replies: list, member, sender, at-field, BID, the
# sender's BBS.
: > "$work/replies"
answer_new_copies() {
  for n in 0 1 2 3; do : > "$work/answers$n"; done
  while IFS='	' read -r list sender addressee at mid to home fate; do
    case $addressee in M?CALL) ;; *) continue ;; esac
    [ "$fate" = arrived ] || continue
    bid="RE$(echo "$mid" | cut -c 2-5)"
    ! grep -q "	$bid	" "$work/replies" || continue
    number=$(awk -F '\t' -v m="$mid" -v a="$addressee" '$7 == m && $5 == a { print $3 }' "$work/state/$to")
    text=$work/$to/mail/mail$((number % 10))/$(printf 'm_%06d.mes' "$number")
    bottom=$(tr -d '\r' < "$text" | awk '/^R:/ { last = $0; next } { exit } END { print last }')
    reply_at=$(echo "$bottom" | sed 's/^[^@]*@:*\([^ ]*\).*/\1/')
    printf 'SP %s @ %s < %s $%s\r\nRe: %s from %s\r\nThanks.\r\n/EX\r\n' "$sender" "$reply_at" "$addressee" \
      "$bid" "$list" "$sender" >> "$work/answers$(echo "$to" | cut -c 2)"
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$list" "$addressee" "$sender" "$reply_at" "$bid" "$home" >> "$work/replies"
  done < "$work/fate"
  for n in 0 1 2 3; do [ ! -s "$work/answers$n" ] || bbs_append "$work/n$n" "$work/answers$n"; done
}

# --- 2. Every copy arrives or is held -------------------------------------
# Writes $work/fate: each line of $work/copies with "arrived" or "held"
# added, or "on its way", and has the members answer what arrived. True
# when N0XBBS has imported vortfbb's 72 records and no copy is on its way.
copies_settled() {
  take_state
  add_new_copies
  cat "$work/state/n0" "$work/state/n1" "$work/state/n2" "$work/state/n3" > "$work/state/all"
  awk -F '\t' -v OFS='\t' '
    FILENAME == ARGV[1] { split($0, h, " "); held[h[2]] = 1; next }
    FILENAME == ARGV[2] { at[$8 " " $7 " " $5] = 1; next }
    {
      fate = "on its way"
      if (at[$6 " " $5 " " $3]) fate = "arrived"; else if (held[$5]) fate = "held"
      print $0, fate
    }' "$work/state/held" "$work/state/all" "$work/copies" > "$work/fate"
  answer_new_copies
  [ "$(wc -l < "$work/copies")" -ge 72 ] && ! grep -q 'on its way$' "$work/fate"
}
wait_for 900 "N0XBBS to explode the 8 messages into 72 copies, each to arrive at its member's BBS or be held ($work/fate)" \
  copies_settled
say "every copy arrived or was held"
for list in NET NETRH; do
  [ "$(awk -F '\t' -v l="$list" '$1 == l' "$work/copies" | wc -l)" -eq 36 ] ||
    { keep=yes; fail "$list has not 36 copies: $work/copies"; }
done

# The BBSs a copy passes after N0XBBS on its way to the BBS $1.
way_of() {
  case $1 in
    n1) echo n1 ;;
    n2) echo n1 n2 ;;
    n3) echo n3 ;;
    *) echo ;;
  esac
}
for list in NET NETRH; do
  arrived=$(awk -F '\t' -v l="$list" '$1 == l && $8 == "arrived"' "$work/fate" | wc -l)
  held=$(awk -F '\t' -v l="$list" '$1 == l && $8 == "held"' "$work/fate" | wc -l)
  echo "   $list: $arrived of 36 copies arrived, $held held"
  eval "held_$list=$held"
done
awk -F '\t' '$8 == "held" { print "   held: " $1 " from " $2 " to " $3 "@" $4 " (" $5 ")" }' "$work/fate"
[ "$held_NETRH" -eq 0 ] || { keep=yes; fail "NETRH has *ROUTEHERE, and $held_NETRH of its copies were held"; }
while IFS='	' read -r list sender addressee at mid to home fate; do
  [ "$list" = NET ] || continue
  passes=no
  for bbs in $(way_of "$to"); do [ "$bbs" != "$home" ] || passes=yes; done
  if [ "$passes" = yes ]; then expected=held; else expected=arrived; fi
  [ "$fate" = "$expected" ] ||
    { keep=yes; fail "the copy $mid from $sender to $addressee@$at $fate; its way from N0XBBS is $(way_of "$to")"; }
done < "$work/fate"
say "the members have sent $(wc -l < "$work/replies") replies"

# --- 3. The replies arrive ----------------------------------------------

# Writes $work/reply-fate: each line of $work/replies with where it is: at
# the BBS its at-field names, or "held". True when every reply is there.
replies_settled() {
  take_state
  cat "$work/state/n0" "$work/state/n1" "$work/state/n2" "$work/state/n3" > "$work/state/all"
  : > "$work/reply-fate"
  while IFS='	' read -r list member sender reply_at bid home; do
    to=$(bbs_of "$reply_at")
    if awk -F '\t' -v b="$bid" -v s="$sender" -v t="$to" '$7 == b && $5 == s && $8 == t { f = 1 } END { exit !f }' \
        "$work/state/all"; then
      fate=$to
    elif awk -v b="$bid" '$2 == b { f = 1 } END { exit !f }' "$work/state/held"; then
      fate=held
    else
      fate="on its way"
    fi
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$list" "$member" "$sender" "$reply_at" "$bid" "$home" "$fate" \
      >> "$work/reply-fate"
  done < "$work/replies"
  ! grep -q 'on its way$' "$work/reply-fate"
}
wait_for 600 "every reply to arrive at the BBS it is addressed to ($work/reply-fate)" replies_settled
say "every reply arrived"

for list in NET NETRH; do
  sent=$(awk -F '\t' -v l="$list" '$1 == l' "$work/reply-fate" | wc -l)
  home=$(awk -F '\t' -v l="$list" '$1 == l && $7 == $6' "$work/reply-fate" | wc -l)
  echo "   $list: $home of $sent replies reached the sender's home BBS"
done
while IFS='	' read -r list member sender reply_at bid home fate; do
  [ "$list" = NET ] || continue
  [ "$fate" = "$home" ] ||
    { keep=yes; fail "the reply $bid of $member to $sender went to $reply_at ($fate), not to the sender's home BBS"; }
done < "$work/reply-fate"

# --- 4. The white pages ---------------------------------------------------
# Every entry of a sender or member, on every BBS, must give the user's own
# BBS (the digit of the call) as home, in its active part and its temporary
# part alike.
wrong=0
for n in 0 1 2 3; do
  bbs_white_pages "$work/n$n" > "$work/state/wp$n"
  users=$(grep -c '^[SM][0-3]CALL	' "$work/state/wp$n" || true)
  echo "   N${n}XBBS white pages: $users users, $(grep -vc '^[SM][0-3]CALL	' "$work/state/wp$n" || true) BBSs"
  while IFS='	' read -r call kind active temporary; do
    case $call in [SM][0-3]CALL) ;; *) continue ;; esac
    home=N$(echo "$call" | cut -c 2)XBBS
    for learned in "$active" "$temporary"; do
      [ "${learned%%.*}" = "$home" ] && continue
      echo "   wrong home: N${n}XBBS has $call ($kind) at $learned, not $home"
      wrong=$((wrong + 1))
    done
  done < "$work/state/wp$n"
  grep -q "^S${n}CALL	" "$work/state/wp$n" || { keep=yes; fail "N${n}XBBS lost its own user S${n}CALL"; }
done
[ "$wrong" -eq 0 ] || { keep=yes; fail "$wrong white-pages entries give a wrong home"; }
say "done"
