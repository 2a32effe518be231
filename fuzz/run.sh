#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time from a
# copy of its seed corpus (fuzz/corpus/<target>/). Fails when any target
# crashes, hangs, leaks or breaks one of its checks, and names the input.
#
#   fuzz/run.sh                 fuzz every target for FUZZ_SECONDS (default 60) each
#   fuzz/run.sh fuzz_list       fuzz the named targets only
#   fuzz/run.sh --corpus [...]  no fuzzing: run each target once over its corpus files
#
# Environment: FUZZ_SECONDS (time per target), CMAKE_BUILD_PARALLEL_LEVEL
# (build jobs, as for scripts/test-all; by default one per processor),
# FUZZ_BUILD_DIR (default
# build-fuzz/ in the repository), FUZZ_KEEP=1 keeps the scratch directory,
# FUZZ_RUN_TMPDIR where the targets make their BBS directories (default
# /dev/shm when writable: every input writes and removes a dozen files).
# New corpus entries found while fuzzing go to a scratch directory, never into
# fuzz/corpus/: a case is added there by hand, as the failure text says.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
all_targets=(fuzz_export fuzz_list fuzz_startup)
if [ -z "${FUZZ_RUN_TMPDIR:-}" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then FUZZ_RUN_TMPDIR=/dev/shm; else FUZZ_RUN_TMPDIR=${TMPDIR:-/tmp}; fi
fi

mode=fuzz
targets=()
for arg in "$@"; do
  case $arg in
    --corpus) mode=corpus ;;
    -h|--help) sed -n '2,16p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    fuzz_*) targets+=("$arg") ;;
    *) echo "run.sh: unknown argument: $arg" >&2; exit 2 ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
case $seconds in
  ''|*[!0-9]*) echo "run.sh: FUZZ_SECONDS must be a whole number of seconds" >&2; exit 2 ;;
esac
case $jobs in
  ''|0|*[!0-9]*) echo "run.sh: CMAKE_BUILD_PARALLEL_LEVEL must be a whole number of jobs above 0" >&2; exit 2 ;;
esac

# clang, or clang 14 under its versioned names when the unversioned ones are missing.
cc=clang cxx=clang++
if ! command -v "$cxx" >/dev/null && command -v clang++-14 >/dev/null; then cc=clang-14 cxx=clang++-14; fi
command -v "$cxx" >/dev/null || { echo "run.sh: clang++ not found" >&2; exit 2; }

echo "== building ${targets[*]} in $build"
CC=$cc CXX=$cxx cmake -S "$root" -B "$build" -G Ninja \
  -DVORTASH_FUZZ=ON -DVORTASH_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" -j "$jobs" "${targets[@]}"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vortash-fuzz-run.XXXXXX")
failed=()

# Tells where the failing input is and how to keep it as a regression case.
explain_failure() {
  local target=$1 input=$2 log=$3
  echo
  echo "!! $target failed on the input $input"
  echo "---- end of $log"
  tail -n 40 "$log"
  echo "----"
  echo "   replay it:  $build/fuzz/$target '$input'"
  case $input in
    "$here/corpus/"*) echo "   it is a corpus file already: fix the fault it shows" ;;
    /*) echo "   keep it as a regression case (then fix the fault and commit both):"
        echo "     cp '$input' '$here/corpus/$target/regress-$(basename "$input")'" ;;
  esac
  echo
}

for target in "${targets[@]}"; do
  binary=$build/fuzz/$target
  work=$scratch/$target
  mkdir -p "$work/corpus" "$work/artifacts"
  log=$work/fuzz.log
  status=0
  # The target runs in its scratch directory, its output goes through a pipe:
  # the start-up target caps the size of the files it writes.
  if [ "$mode" = corpus ]; then
    echo "== $target: corpus files only"
    (cd "$work" && TMPDIR=$FUZZ_RUN_TMPDIR "$binary" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$work/artifacts/" \
      "$here/corpus/$target"/* 2>&1 | cat >"$log") || status=$?
  else
    echo "== $target: fuzzing for $seconds s"
    cp "$here/corpus/$target"/* "$work/corpus/"
    dict=()
    [ -f "$here/dictionaries/$target.dict" ] && dict=(-dict="$here/dictionaries/$target.dict")
    (cd "$work" && TMPDIR=$FUZZ_RUN_TMPDIR "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$work/artifacts/" -print_final_stats=1 "${dict[@]}" "$work/corpus" \
      2>&1 | cat >"$log") || status=$?
  fi
  grep -E '^(stat::number_of_executed_units|stat::new_units_added|Done [0-9]+ runs)' "$log" \
    | sed 's/^/   /' || true

  crash=$(find "$work/artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
    -o -name 'oom-*' \) | head -n 1)
  if [ -z "$crash" ] && [ "$mode" = corpus ] && [ "$status" -ne 0 ]; then
    crash=$(sed -n 's/^Running: //p' "$log" | tail -n 1)
  fi
  if [ -n "$crash" ] || [ "$status" -ne 0 ]; then
    failed+=("$target")
    explain_failure "$target" "${crash:-(none written; see the log)}" "$log"
  else
    echo "   $target: clean"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]} (scratch directory kept: $scratch)"
  exit 1
fi
if [ "${FUZZ_KEEP:-0}" = 1 ]; then
  echo "scratch directory kept: $scratch"
else
  rm -rf "$scratch"
fi
echo "all clean: ${targets[*]}"
