# Shared by the install tests: BBS directories to run an installed exploder
# on, and the checks of a run in each mode. Sourced, not run.
#
# A fixture is a standard-mode BBS directory: an export file vortash.exp and
# a list directory sys/. The tests' own fixture always runs; the example BBS
# directory of the repository runs too when it is there.

# What is being checked, for the failure texts.
context=""

fail() {
  echo "FAIL: ${context:+$context: }$*" >&2
  exit 1
}

# Writes its arguments as DOS text lines (CR LF) to the file $1.
dos_lines() {
  file=$1
  shift
  : > "$file"
  for line in "$@"; do printf '%s\r\n' "$line" >> "$file"; done
}

# A small BBS directory in $1: one list with a signature file and two members,
# a message to it and one to a name without a list.
make_own_fixture() {
  dir=$1
  mkdir -p "$dir/sys"
  dos_lines "$dir/sys/MYLIST.dst" \
    "# Members of MYLIST" \
    "*CONFIRM" \
    "N1CALL" \
    "N2CALL@BBS1.#AREA.ST.USA.NOAM joined in spring"
  dos_lines "$dir/sys/MYLIST.sgn" \
    "-- MYLIST, the weekly net list"
  dos_lines "$dir/vortash.exp" \
    "SP MYLIST @ N0XBBS < N9CALL \$10001_N9XBBS" \
    "Weekly net" \
    "R:261222/1200 @:N9XBBS.#AB.CD" \
    "From: N9CALL@N9XBBS.#AB.CD" \
    "Subject: Weekly net" \
    "" \
    "The net meets tonight." \
    "/EX" \
    "SP N7CALL @ N8XBBS < N9CALL \$10002_N9XBBS" \
    "Hello" \
    "A message to a name without a list." \
    "/EX"
}

# The standard-mode directory of the example BBS, or nothing: the folder of the
# first vortash.exp under $1 that has a sys/ folder beside it.
example_fixture() {
  [ -d "$1" ] || return 0
  find "$1" -name vortash.exp -type f | sort | while read -r exp; do
    if [ -d "$(dirname "$exp")/sys" ]; then
      dirname "$exp"
      break
    fi
  done
}

# True iff the file $1 has DOS line ends (a CR before its first line feed).
has_dos_lines() {
  head -n 1 "$1" | od -An -c | grep -q '\\r'
}

# Checks what a completed run leaves in any mode: status $1 is 0, the output
# file $2 holds complete records in DOS text, the export file $3 is gone, the
# counter file $4 and the reply log $5 were written, and the error text $6 has
# no failure.
check_completed_run() {
  status=$1 ofil=$2 ifil=$3 counter=$4 reply_log=$5 errors=$6
  [ "$status" -eq 0 ] || { cat "$errors" >&2; fail "exit status $status, expected 0"; }
  if grep -q 'Could not' "$errors"; then cat "$errors" >&2; fail "failure text on stderr"; fi
  [ -s "$ofil" ] || fail "$ofil was not written"
  has_dos_lines "$ofil" || fail "$ofil has no CR LF line ends"
  tr -d '\r' < "$ofil" | grep -qx '/EX' || fail "$ofil holds no complete record"
  [ ! -e "$ifil" ] || fail "$ifil was not deleted at the end of the run"
  [ -s "$counter" ] || fail "counter file $counter was not written"
  [ -s "$reply_log" ] || fail "$reply_log was not written"
  [ ! -e vortash.tf1 ] && [ ! -e vortash.tf3 ] || fail "work files left behind"
}

# The copies that the own fixture must give, in the output file $1.
check_own_fixture_output() {
  text=$(tr -d '\r' < "$1")
  for line in 'S N1CALL < N9CALL $R' \
              'S N2CALL @ BBS1.#AREA.ST.USA.NOAM < N9CALL $R' \
              'S N7CALL @ N8XBBS < N9CALL $R' \
              '-- MYLIST, the weekly net list' \
              'SP N9CALL @ N9XBBS.#AB.CD < '; do
    printf '%s\n' "$text" | grep -qF -- "$line" || fail "$1 lacks a line with: $line"
  done
}

# Runs the installed program $1 in standard mode in a copy of the fixture $2,
# made in $3, and checks the run. $4 is "own" for the own fixture.
run_standard_mode() {
  program=$1 fixture=$2 dir=$3 kind=$4
  context="standard mode, $kind fixture ($dir)"
  cp -R "$fixture" "$dir"
  (
    cd "$dir" || exit 1
    rm -f vortash.imp  # an output file shipped with the example would hide a missing one
    status=0
    env -u VTX TZ=UTC "$program" N0XBBS.#NCA.CA.USA.NOAM 2> stderr.txt || status=$?
    check_completed_run "$status" vortash.imp vortash.exp sys/KivorBID.nr sys/Reply-To.log stderr.txt
    if [ "$kind" = own ]; then
      check_own_fixture_output vortash.imp
      ls MYLIST* > /dev/null 2>&1 || fail "no list log MYLIST* in $dir"
    fi
  ) || exit 1
}

# Builds in $2 the BBS-style directory of a server-mode run from the fixture
# $1: INIT.SRV with comment lines and 14 counted lines, the system directory
# system/ with its FWD/ (list and signature files) and LOG/ folders, and the
# export file in mail/.
make_server_bbs() {
  fixture=$1 dir=$2
  mkdir -p "$dir/system/FWD" "$dir/system/LOG" "$dir/mail"
  cp -R "$fixture"/sys/. "$dir/system/FWD/"
  rm -f "$dir/system/FWD/KivorBID.nr" "$dir/system/FWD/Reply-To.log"
  cp "$fixture/vortash.exp" "$dir/mail/vortash.exp"
  dos_lines "$dir/INIT.SRV" \
    "# INIT.SRV of the test BBS" \
    "#" \
    "# BBS call and hierarchical address" \
    "n0xbbs.#nca.ca.usa.noam" \
    "N0XBBS" \
    "# Region" \
    "NCA" \
    "" \
    "# System directory, with its FWD/ and LOG/ folders" \
    "system/                 the system directory" \
    "mail/" \
    "8" \
    "1" \
    "0" \
    "# Ports and limits" \
    "2" \
    "100" \
    "50" \
    "30" \
    "# Import file" \
    "mail/vortash.imp" \
    "# Lines after the 14th are not read" \
    "unused"
}

# Runs the server-mode name $1 of an installed program, as the BBS starts it,
# in a BBS-style directory made in $3 from the fixture $2, and checks the run.
run_server_mode() {
  program=$1 fixture=$2 dir=$3 kind=$4
  context="server mode, $kind fixture ($dir)"
  make_server_bbs "$fixture" "$dir"
  (
    cd "$dir" || exit 1
    status=0
    env -u VTX TZ=UTC "$program" "$PWD/mail/vortash.exp" 2> stderr.txt || status=$?
    check_completed_run "$status" mail/vortash.imp mail/vortash.exp system/LOG/KivorBID.nr \
      system/LOG/Reply-To.log stderr.txt
    if [ "$kind" = own ]; then
      [ ! -s stderr.txt ] || { cat stderr.txt >&2; fail "server mode wrote to stderr"; }
      check_own_fixture_output mail/vortash.imp
      ls system/LOG/MYLIST* > /dev/null 2>&1 || fail "no list log system/LOG/MYLIST*"
    fi
  ) || exit 1
}

# Runs both modes of the program installed under the bin directory $1 on every
# fixture, in folders under $2; $3 is the source tree (for examples/).
run_both_modes() {
  bin=$1 work=$2 source=$3
  make_own_fixture "$work/own-fixture"
  run_standard_mode "$bin/vortash" "$work/own-fixture" "$work/standard-own" own
  run_server_mode "$bin/vortfbb" "$work/own-fixture" "$work/server-own" own
  example=$(example_fixture "$source/examples")
  if [ -n "$example" ]; then
    run_standard_mode "$bin/vortash" "$example" "$work/standard-example" example
    run_server_mode "$bin/vortfbb" "$example" "$work/server-example" example
  else
    echo "no example BBS directory under $source/examples; ran the tests' own fixture only"
  fi
}
