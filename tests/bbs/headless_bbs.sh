# A headless BBS of Debian's `fbb` package (daemon xfbbd) in a directory of
# its own, for the tests that feed it VORTASH's output and read its export.
# Sourced, not run. It is also the sysop's reference for the BBS settings
# VORTASH relies on:
#
# - fbb.conf, found through FBBCONF, puts every directory of the BBS below
#   one folder; its `callsign`, `data` and `import` lines are the three that
#   vortfbb reads when it runs as a server of the BBS.
# - port.sys declares no radio port, only one telnet port. The BBS serves its
#   import file only while it has a valid port; the address 127.0.0.1 makes it
#   listen on the loopback address alone, on a port the system picks. Nothing
#   connects to it.
# - A forward block whose connect line names a file (port "@") writes the
#   export file VORTASH reads: here every message routed @VORTAS. The BBS
#   lower-cases that path, so the folder must have a lower-case path.
# - swapp.sys routes private mail for each list name (and KIVOR) @VORTAS,
#   since a message to a local name would otherwise stay on the BBS.
# - A `server` line runs vortfbb for private mail to its name instead.
#
# Every function takes the BBS folder as its first argument.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Makes the new, empty folder /tmp/$1.<process id> for a test and prints its
# path, which has no capital letters as long as $1 has none (the BBS
# lower-cases its forward file paths).
bbs_work_folder() {
  rm -rf "/tmp/$1.$$"
  mkdir "/tmp/$1.$$"
  echo "/tmp/$1.$$"
}

# Writes its arguments as DOS text lines to the file $1.
dos_lines() {
  file=$1
  shift
  : > "$file"
  for line in "$@"; do printf '%s\r\n' "$line" >> "$file"; done
}

# The size of one record of dirmes.sys, the BBS's message directory, in the
# amd64 build of the package: type, status, number, size, date, the adjacent
# BBS, the at-field, sender, addressee, BID, subject and the forward masks.
# The first record is a header.
dirmes_record=222

# Writes the folder tree and the configuration of a BBS with the call $2
# (hierarchical address $3) into the new folder $1. The forward blocks, the
# routing swaps and the server lines come from the callers, through
# bbs_forward_to_file, bbs_route_to and bbs_server.
bbs_make() {
  dir=$1 call=$2 hname=$3
  case $dir in
    *[A-Z]*) fail "the BBS folder $dir has upper-case letters; the BBS lower-cases forward file paths" ;;
  esac
  for sub in conf data/wp data/log data/sat data/oldmail data/FWD data/LOG fbbdos/yapp docs \
             pg filter server tool export; do
    mkdir -p "$dir/$sub"
  done
  # The BBS stores each message as a file in one of ten folders.
  for n in 0 1 2 3 4 5 6 7 8 9; do mkdir -p "$dir/mail/mail$n" "$dir/binmail/mail$n"; done
  # The package's language files; its sample themes.sys is left out (the BBS
  # crashed on every imported bulletin with it).
  cp -R /etc/ax25/fbb/lang "$dir/conf/"
  cp /etc/ax25/fbb/langue.sys "$dir/conf/"
  cat > "$dir/conf/fbb.conf" <<EOF
# fbb.conf of the test BBS $call
version = FBB7.0.11
callsign = $hname
ssid = 0
qraloc = CM87WJ
city = Test
name = Sysop
sysop = N0SYS
data = $dir/data
config = $dir/conf
messages = $dir/mail
compressed = $dir/binmail
fbbdos = *,*,$dir/fbbdos,*,*,*,*,*
yapp = $dir/fbbdos/yapp
docs = $dir/docs
pg = $dir/pg
fdir = $dir/filter
sdir = $dir/server
tdir = $dir/tool
import = $dir/mail/mail.in
EOF
  # One com port of interface 9 (Linux) on the loopback address; TNC 0 is the
  # file forward, run every minute; TNC 1 the telnet port.
  cat > "$dir/conf/port.sys" <<'EOF'
#Ports TNCs
1 1
#Com Interface Address Baud
1 9 127.0.0.1 0
#TNC NbCh Com MultCh Pacln Maxfr NbFwd MxBloc M/P-Fwd Mode Freq
0 0 0 0 0 0 0 0 00/01 ---- File-fwd.
1 2 1 0 250 2 1 10 00/60 TUY Telnet
EOF
  : > "$dir/conf/bbs.sys"
  : > "$dir/conf/forward.sys"
  : > "$dir/conf/swapp.sys"
  : > "$dir/conf/reject.sys"
}

# Adds a forward block for the BBS $2 that writes every message routed @$2,
# or @ one of the BBSs $4 ... behind it, to the file $3; the name is listed in
# bbs.sys, which the BBS wants in 80 numbered lines. Without the T (size) line
# the BBS forwarded nothing.
bbs_forward_to_file() {
  dir=$1 name=$2 file=$3
  shift 3
  {
    printf 'A %s\nP @\nC %s\nB %s\n' "$name" "$file" "$name"
    for behind in "$@"; do printf 'B %s\n' "$behind"; done
    printf 'T 1000\n--------\n'
  } >> "$dir/conf/forward.sys"
  echo "$name" >> "$dir/conf/bbs.names"
  : > "$dir/conf/bbs.sys"
  n=1
  while [ $n -le 80 ]; do
    printf '%02d %s\n' $n "$(sed -n "${n}p" "$dir/conf/bbs.names")" >> "$dir/conf/bbs.sys"
    n=$((n + 1))
  done
}

# Routes private mail for the name $2 @$3.
bbs_route_to() {
  printf '>\t%s\t@%s\n' "$2" "$3" >> "$1/conf/swapp.sys"
}

# Runs the program $4 for private mail to $2, through a link named $3 in the
# BBS's server folder (the BBS starts it as `cd SDIR ; ./$3 FILE`).
bbs_server() {
  dir=$1 name=$2 link=$3 program=$4
  ln -sf "$program" "$dir/server/$link"
  echo "server = $name $link Mailing list $name" >> "$dir/conf/fbb.conf"
}

# Starts the BBS. The first start creates its files and asks on its terminal
# before each one, so it is answered with Y lines; it then ends by itself.
bbs_start() {
  dir=$1
  if [ ! -f "$dir/data/dirmes.sys" ]; then
    (yes Y 2> /dev/null | FBBCONF=$dir/conf/fbb.conf timeout 60 xfbbd -i -n) \
      > "$dir/first-start.log" 2>&1 || true
    [ -f "$dir/data/dirmes.sys" ] || { cat "$dir/first-start.log" >&2; fail "the first start of the BBS made no dirmes.sys"; }
  fi
  FBBCONF=$dir/conf/fbb.conf setsid xfbbd -n < /dev/null > "$dir/daemon.log" 2>&1 &
  echo $! > "$dir/daemon.pid"
  wait_for 30 "the BBS to start" grep -q 'ready and running' "$dir/daemon.log"
}

# Stops the BBS if it runs.
bbs_stop() {
  dir=$1
  [ -f "$dir/daemon.pid" ] || return 0
  pid=$(cat "$dir/daemon.pid")
  rm -f "$dir/daemon.pid"
  kill "$pid" 2> /dev/null || return 0
  i=0
  while kill -0 "$pid" 2> /dev/null && [ $i -lt 50 ]; do sleep 0.2; i=$((i + 1)); done
  kill -9 "$pid" 2> /dev/null || true
}

# Puts the records of the file $2 into the BBS's import file in one step, so
# that the BBS never reads half of them.
bbs_post() {
  cp "$2" "$1/mail/mail.in.new"
  mv "$1/mail/mail.in.new" "$1/mail/mail.in"
}

# Appends the records of the file $2 to the BBS's import file while holding
# its lock (mail.lck), as every program that writes there must: the BBS
# neither imports while the lock stands nor lets another program in while it
# imports, so no record is read half written or lost.
bbs_append() {
  until (set -C; : > "$1/mail/mail.lck") 2> /dev/null; do sleep 0.2; done
  cat "$2" >> "$1/mail/mail.in"
  rm -f "$1/mail/mail.lck"
}

# Waits until the BBS has read and deleted its import file.
bbs_wait_imported() {
  wait_for 150 "the BBS to import $1/mail/mail.in" test ! -e "$1/mail/mail.in"
}

# The messages of the BBS, one line each: type, status, number, sender,
# addressee, at-field and BID, separated by tabs.
bbs_messages() {
  file=$1/data/dirmes.sys
  size=$(wc -c < "$file")
  [ $((size % dirmes_record)) -eq 0 ] || fail "$file is not made of $dirmes_record-byte records"
  LC_ALL=C od -An -v -tu1 -w$dirmes_record "$file" | LC_ALL=C awk '
    # The NUL-ended text of `len` bytes at byte `off` (from 0) of the record.
    function text(off, len,   s, i) {
      s = ""
      for (i = off + 1; i <= off + len && $i != 0; i++) s = s sprintf("%c", $i)
      return s
    }
    NR > 1 && $1 != 0 {
      number = $3 + 256 * ($4 + 256 * ($5 + 256 * $6))
      printf "%s\t%s\t%d\t%s\t%s\t%s\t%s\n", text(0, 1), text(1, 1), number,
             text(74, 7), text(81, 7), text(33, 41), text(88, 13)
    }'
}

# Runs "$3 $4 ..." every second until it succeeds, for at most $1 seconds;
# then fails, naming what was waited for ($2).
wait_for() {
  limit=$1 what=$2
  shift 2
  waited=0
  until "$@"; do
    [ $waited -lt "$limit" ] || fail "waited ${limit}s for $what"
    sleep 1
    waited=$((waited + 1))
  done
}
