# How every BBS test starts: skipped without the package, and run as an
# ordinary user, as a sysop's BBS usually runs (as root, every file would be
# open to the BBS and the exploder, and a permission either lacks would go
# unseen). Sourced, not run.

# Puts the BBS's folder on PATH; ends the calling test with status 77
# (skipped) when the package is not installed; then, as root, runs the test
# again as an ordinary user (bbs_run_as_ordinary_user, same arguments).
bbs_test_start() {
  PATH=$PATH:/usr/sbin
  if ! command -v xfbbd > /dev/null 2>&1 || [ ! -d /etc/ax25/fbb/lang ]; then
    echo "SKIPPED: the BBS of Debian's package fbb is not installed (apt-get install fbb)"
    exit 77
  fi
  bbs_run_as_ordinary_user "$@"
}

# The account the tests run as when they are started as root.
bbs_user=vortbbs

# When the calling test runs as root, runs it again as $bbs_user and ends
# with its status; otherwise returns at once. $1 is the test script, $2 the
# program, $3 the source folder, $4 ... further arguments of the test. The
# account is made when it is missing; the second run works on a copy of the
# program and of the source files the tests read (tests/bbs/, examples/,
# README.md), owned by that account, since the source folder (such as a clone
# under /root) may be closed to it. Ends with status 77 (skipped) when the account
# cannot be made or used.
bbs_run_as_ordinary_user() {
  [ "$(id -u)" -eq 0 ] || return 0
  script=$1 program=$2 source=$3
  shift 3
  if ! id -u "$bbs_user" > /dev/null 2>&1; then
    # Another BBS test may make it at the same moment.
    useradd --system --user-group --no-create-home --home-dir /nonexistent \
      --shell /usr/sbin/nologin "$bbs_user" > /dev/null 2>&1 || true
    if ! id -u "$bbs_user" > /dev/null 2>&1; then
      echo "SKIPPED: run as root, and the ordinary user $bbs_user to run the BBS as cannot be made (useradd failed)"
      exit 77
    fi
  fi
  copy=$(mktemp -d /tmp/vortash-bbs-user.XXXXXX)
  mkdir -p "$copy/bin" "$copy/source/tests"
  cp "$program" "$copy/bin/"
  cp -R "$source/tests/bbs" "$copy/source/tests/"
  cp -R "$source/examples" "$copy/source/"
  cp "$source/README.md" "$copy/source/"
  chown -R "$bbs_user:$(id -gn "$bbs_user")" "$copy"
  chmod 755 "$copy"
  if ! setpriv --reuid="$bbs_user" --regid="$(id -g "$bbs_user")" --init-groups true 2> /dev/null; then
    rm -rf "$copy"
    echo "SKIPPED: run as root, and setpriv cannot run a program as the ordinary user $bbs_user"
    exit 77
  fi
  echo "run as root: running again as the ordinary user $bbs_user"
  status=0
  HOME=$copy setpriv --reuid="$bbs_user" --regid="$(id -g "$bbs_user")" --init-groups \
    sh "$copy/source/tests/bbs/$(basename "$script")" "$copy/bin/$(basename "$program")" \
    "$copy/source" "$@" || status=$?
  rm -rf "$copy"
  exit $status
}
