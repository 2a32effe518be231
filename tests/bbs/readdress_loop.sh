# Re-addressed copies that lead back to this BBS, beside the real BBS: the
# BBS hands them straight back to the exploder's export file, so the
# exploder sends each to the SYSOP instead, and that copy stays on the BBS.
# Sourced by interop.sh, not run; its functions ride on the steps there, so
# they add no wait of their own.
#
# The name NOLIST has no list and is routed to the exploder like the lists.
# Two records are posted:
# - what an exploder that re-addresses without this care writes for a
#   message to NOLIST from a station of another BBS: S NOLIST @ N0XBBS, with
#   one of its MIDs and a routing line naming the sender's BBS. (A routing
#   line naming this BBS would make the BBS hold the copy itself.)
# - a station's own message to NOLIST @ N0XBBS, with a BID of its BBS: the
#   BBS exports it with the at-field VORTAS, the name it forwards to the
#   exploder under, which the run learns from the BBS's forward.sys.
# The BBS's fbb.conf gives the sysop's call N0SYS a copy of every message to
# SYSOP (sysmail), since the sysop's own mail list does not show those.

loop_mid=R0FFF-N0XBBS
loop_bid=71_N1XBBS

# Routes NOLIST to the exploder at the BBS $1, and copies SYSOP's mail to
# the call N0SYS.
loop_set_up() {
  bbs_route_to "$1" NOLIST VORTAS
  echo "sysmail = N0SYS" >> "$1/conf/fbb.conf"
}

# Writes the two records, as DOS text, to standard output. Their routing
# lines are dated now, as a BBS dates them: the BBS takes a copy for a
# bulletin and kills a bulletin older than its lifetime on arrival.
loop_record() {
  printf '%s\r\n' \
    "S NOLIST @ N0XBBS < N6CALL \$$loop_mid" "Net at 8" \
    "R:$(date -u +%y%m%d/%H%M) 69631@N1XBBS.#NCA.CA.USA.NOAM \$:$loop_mid" \
    "To: NOLIST@N0XBBS" \
    "Resent-Sender: RESEND@N0XBBS.#NCA.CA.USA.NOAM (Thu, 01 Jan 26 12:03:00 UTC)" \
    "Message-ID: <$loop_mid>" "From: N6CALL@N1XBBS.#NCA.CA.USA.NOAM" "Subject: Net at 8" "" \
    "Is the net at 8?" "" "/EX" \
    "SP NOLIST @ N0XBBS < N7CALL \$$loop_bid" "Net at 9" \
    "R:$(date -u +%y%m%d/%H%MZ) 71@N1XBBS.#NCA.CA.USA.NOAM" \
    "From: N7CALL@N1XBBS.#NCA.CA.USA.NOAM" "Subject: Net at 9" "" \
    "Is the net at 9?" "/EX"
}

# Checks, after the run on the export: the BBS exported the first copy again
# and the second with the at-field VORTAS (file $1), and the run ($2, its
# output without CRs) sent each to the SYSOP of N0XBBS at once, with a
# notice that names that address, and nothing on to NOLIST.
loop_check_run() {
  tr -d '\r' < "$1" | grep -q "^S[PB]* NOLIST @ [^ ]* < N6CALL \\\$$loop_mid\$" ||
    { keep=yes; fail "the BBS did not hand the copy to NOLIST@N0XBBS back to the export"; }
  tr -d '\r' < "$1" | grep -q "^SP NOLIST @ VORTAS < N7CALL \\\$$loop_bid\$" ||
    { keep=yes; fail "the BBS did not export the message to NOLIST as NOLIST @ VORTAS"; }
  for sender in N6CALL N7CALL; do
    grep -q "^S SYSOP @ N0XBBS < $sender \\\$R" "$2" ||
      { keep=yes; fail "the message of $sender to NOLIST was not sent to SYSOP@N0XBBS"; }
  done
  [ "$(grep -c "$(printf '^\t\t SYSOP@N0XBBS$')" "$2")" -eq 2 ] ||
    { keep=yes; fail "not two notices name SYSOP@N0XBBS"; }
  grep -q '^S[^ ]* NOLIST ' "$2" && { keep=yes; fail "a message was re-addressed to NOLIST again"; }
  loop_sysop_mids=$(sed -n 's/^S SYSOP @ N0XBBS < N[67]CALL \$\(R[0-9A-F]*-N0XBBS\)$/\1/p' "$2")
  echo "   both messages to NOLIST (a copy that came back, and one @ VORTAS) went to SYSOP@N0XBBS at once"
}

# Checks, at the end of the test: the copies to the SYSOP, imported with the
# other records of the run, never came back into the export of the BBS $1,
# and the BBS gave N0SYS a copy of each. Steps 3 and 4 last more than two
# minutes after that import, and the BBS forwards once a minute.
loop_check_end() {
  [ -n "${loop_sysop_mids:-}" ] || fail "loop_check_run did not run"
  for mid in $loop_sysop_mids; do
    if [ -f "$1/export/vortash.exp" ] && tr -d '\r' < "$1/export/vortash.exp" | grep -q "\\\$$mid\$"; then
      keep=yes
      fail "the copy to SYSOP@N0XBBS ($mid) came back into the export"
    fi
  done
  for sender in N6CALL N7CALL; do
    bbs_messages "$1" | awk -F '\t' -v s="$sender" '$4 == s && $5 == "N0SYS" { f = 1 } END { exit !f }' ||
      { keep=yes; fail "the BBS gave N0SYS no copy of the message of $sender to SYSOP"; }
  done
  echo "5. the copies to SYSOP@N0XBBS ($(echo $loop_sysop_mids)) stayed on the BBS; N0SYS got a copy of each"
}
