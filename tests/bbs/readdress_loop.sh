# A copy re-addressed to this BBS under the name it came with, beside the
# real BBS: the BBS hands it straight back to the exploder's export file, so
# the exploder sends such a message to its SYSOP instead, and that copy stays
# on the BBS. Sourced by interop.sh, not run; its functions ride on the
# steps there, so they add no wait of their own.
#
# The name NOLIST has no list and is routed to the exploder like the lists.
# The record posted is what an exploder that re-addresses without this care
# writes for a message to NOLIST from a station of another BBS: S NOLIST @
# N0XBBS, with one of its MIDs and a routing line naming the sender's BBS.
# (A routing line naming this BBS would make the BBS hold the copy itself.)

loop_mid=R0FFF-N0XBBS

# Routes NOLIST to the exploder at the BBS $1.
loop_set_up() {
  bbs_route_to "$1" NOLIST VORTAS
}

# Writes the re-addressed copy, as DOS text, to standard output. Its routing
# line is dated now, as the exploder dates it: the BBS takes the copy for a
# bulletin and kills a bulletin older than its lifetime on arrival.
loop_record() {
  printf '%s\r\n' \
    "S NOLIST @ N0XBBS < N6CALL \$$loop_mid" "Net at 8" \
    "R:$(date -u +%y%m%d/%H%M) 69631@N1XBBS.#NCA.CA.USA.NOAM \$:$loop_mid" \
    "To: NOLIST@N0XBBS" \
    "Resent-Sender: RESEND@N0XBBS.#NCA.CA.USA.NOAM (Thu, 01 Jan 26 12:03:00 UTC)" \
    "Message-ID: <$loop_mid>" "From: N6CALL@N1XBBS.#NCA.CA.USA.NOAM" "Subject: Net at 8" "" \
    "Is the net at 8?" "" "/EX"
}

# Checks, after the run on the export: the BBS exported the copy again (file
# $1), and the run ($2, its output without CRs) sent it to the SYSOP of
# N0XBBS, with a notice that names that address, and not on to NOLIST.
loop_check_run() {
  tr -d '\r' < "$1" | grep -q "^S[PB]* NOLIST @ [^ ]* < N6CALL \\\$$loop_mid\$" ||
    { keep=yes; fail "the BBS did not hand the copy to NOLIST@N0XBBS back to the export"; }
  grep -q '^S SYSOP @ N0XBBS < N6CALL \$R' "$2" ||
    { keep=yes; fail "the copy that came back was not sent to SYSOP@N0XBBS"; }
  grep -q "$(printf '^\t\t SYSOP@N0XBBS$')" "$2" || { keep=yes; fail "no notice names SYSOP@N0XBBS"; }
  grep -q '^S[^ ]* NOLIST ' "$2" && { keep=yes; fail "the copy was re-addressed to NOLIST again"; }
  loop_sysop_mid=$(sed -n 's/^S SYSOP @ N0XBBS < N6CALL \$\(R[0-9A-F]*-N0XBBS\)$/\1/p' "$2")
  echo "   a copy re-addressed to NOLIST@N0XBBS came back into the export; the run sent it to SYSOP@N0XBBS"
}

# Checks, at the end of the test: the copy to the SYSOP, imported with the
# other records of the run, never came back into the export of the BBS $1.
# Steps 3 and 4 last more than two minutes after that import, and the BBS
# forwards once a minute.
loop_check_end() {
  [ -n "${loop_sysop_mid:-}" ] || fail "loop_check_run did not run"
  if [ -f "$1/export/vortash.exp" ] && tr -d '\r' < "$1/export/vortash.exp" | grep -q "\\\$$loop_sysop_mid\$"; then
    keep=yes
    fail "the copy to SYSOP@N0XBBS ($loop_sysop_mid) came back into the export"
  fi
  echo "5. the copy to SYSOP@N0XBBS ($loop_sysop_mid) stayed on the BBS"
}
