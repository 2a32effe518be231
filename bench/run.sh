#!/usr/bin/env bash
# Benchmarks of the exploder: builds it in Release, generates the inputs in a
# scratch directory, runs each case and prints one Markdown table.
#
#   bench/run.sh            all cases, best of 3 runs each
#   REPEAT=5 bench/run.sh   best of 5
#   BENCH_DIR=/some/dir     scratch directory to use (default: a new temporary one, removed after)
#   GBENCH=1                also build and run the in-process benchmark (Google Benchmark)
#   VORTASH_BIN=/path       run that program instead of building this tree (to set
#                           another release beside this one)
#
# Needs: cmake, ninja, a C++20 compiler, awk, GNU time (/usr/bin/time, Debian
# package "time") and strace (package "strace"); GBENCH=1 needs libbenchmark-dev.
#
# Every run uses the standard-mode command line with the default paths spelt
# out, so that it means the same whatever the defaults: ifil vortash.exp, ofil
# vortash.imp, ddir sys, ldir ".", log suffix ".log".
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
repeat=${REPEAT:-3}
hname=N0XBBS

for tool in cmake ninja awk strace /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench/run.sh: $tool is missing" >&2; exit 1; }
done

gbench_flag=OFF
[[ ${GBENCH:-0} == 1 ]] && gbench_flag=ON
if [[ -n ${VORTASH_BIN:-} ]]; then
  bin=$VORTASH_BIN
else
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORTASH_TESTS=OFF \
    -DVORTASH_BENCHMARKS=$gbench_flag >/dev/null
  ninja -C "$build" >/dev/null
  bin=$build/vortash
fi

if [[ -n ${BENCH_DIR:-} ]]; then
  scratch=$BENCH_DIR
  mkdir -p "$scratch"
else
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
fi

# --- input generators (all DOS text: CR LF line ends) ----------------------

# A list of $1 members, one entry a line, at BBSes of various lengths.
gen_list() {
  awk -v n="$1" -v p="${2:-M}" 'BEGIN { for (i = 0; i < n; i++)
    printf "%s%dCALL@BBS%d.#AREA%d.ST.USA.NOAM\r\n", p, i, i % 97, i % 7 }'
}

# A list message to $1 with subject $2, from N9CALL, whose record is about $3 bytes.
gen_message() {
  awk -v list="$1" -v subject="$2" -v size="$3" 'BEGIN {
    printf "SP %s @ %s < N9CALL $BID%d\r\n%s\r\n", list, "N0XBBS", NR, subject
    printf "From: N9CALL@BBS7.#AREA.ST.USA.NOAM\r\nSubject: %s\r\n\r\n", subject
    n = 0; i = 0
    while (n < size) {
      l = sprintf("Line %04d of the weekly net bulletin, with some words to fill the line.", i++)
      printf "%s\r\n", l; n += length(l) + 2
    }
    printf "/EX\r\n" }'
}

# The record of the direct message to $1 recipients: a To: line naming the
# exploder and the first recipient (after "*NOXTO" when $2 is noxto), then
# continuation lines of ten recipients each.
gen_direct() {
  awk -v n="$1" -v noxto="${2:-}" 'BEGIN {
    printf "SP KIVOR @ N0XBBS < N9CALL $BID1\r\nDirect bulletin\r\n"
    printf "From: N9CALL@BBS7.#AREA.ST.USA.NOAM\r\nTo: KIVOR@N0XBBS %sD0CALL@BBS0.#AREA,",
      (noxto == "noxto" ? "*NOXTO, " : "")
    for (i = 1; i < n; i++) {
      if (i % 10 == 1) printf "\r\n "
      printf " D%dCALL@BBS%d.#AREA%s", i, i % 97, (i < n - 1 ? "," : "")
    }
    printf "\r\nSubject: Direct bulletin\r\n\r\n"
    for (i = 0; i < 50; i++) printf "Line %04d of a direct bulletin, sent to every station of the To: line.\r\n", i
    printf "/EX\r\n" }'
}

# A list of $1 relay groups of $2 members each.
gen_relay_list() {
  awk -v g="$1" -v m="$2" 'BEGIN { for (i = 0; i < g; i++) {
    printf "KIVOR@BBS%d.#AREA.ST.USA.NOAM\r\n", i
    for (j = 0; j < m; j++) printf "R%dM%dCALL@BBS%d\r\n", i, j, i
    printf "***EOF\r\n" } }'
}

# A list message whose text is one line of $1 bytes.
gen_long_line_message() {
  printf 'SP PAIR @ N0XBBS < N9CALL $BID1\r\nOne long line\r\n'
  printf 'From: N9CALL@BBS7\r\nSubject: One long line\r\n\r\n'
  head -c "$1" /dev/zero | tr '\0' 'x'
  printf '\r\n/EX\r\n'
}

# --- measuring -------------------------------------------------------------

now_ns() { date +%s%N; }

# run_case DIR: runs the program once in DIR on DIR/input.exp (copied to
# vortash.exp first, since a completed run deletes ifil); sets run_s (wall
# seconds) and run_kb (peak resident size). DIR/reset, when present, is run
# before to restore files that the run changes.
run_case() {
  local dir=$1
  (
    cd "$dir"
    rm -f vortash.imp ./*.log vortash.tf1 vortash.tf3
    [[ -x reset ]] && ./reset
    cp input.exp vortash.exp
  )
  local start end
  start=$(now_ns)
  (cd "$dir" && /usr/bin/time -f '%M' -o ../time.out "$bin" -r vortash.exp -w vortash.imp \
    -d sys -l . -t- "$hname" 2>../stderr.out) || {
    echo "bench/run.sh: the program failed in $dir:" >&2
    cat "$scratch/stderr.out" >&2
    exit 1
  }
  end=$(now_ns)
  run_s=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
  run_kb=$(tail -n 1 "$scratch/time.out")
}

# best_of DIR: the best wall time of $repeat runs (best_s) and the peak resident
# size of the largest run (best_kb).
best_of() {
  local dir=$1 i
  best_s=""
  best_kb=0
  for ((i = 0; i < repeat; i++)); do
    run_case "$dir"
    if [[ -z $best_s ]] || awk -v a="$run_s" -v b="$best_s" 'BEGIN { exit !(a < b) }'; then
      best_s=$run_s
    fi
    if ((run_kb > best_kb)); then best_kb=$run_kb; fi
  done
}

# copy_time FILE: best wall time of $repeat copies of FILE with cat (cat_s), with
# cat and then sync of the copy (sync_s: the bytes on disk when it ends, as the
# program promises of its output), and with one write per block of $2 bytes
# (dd_s), each to a new file.
copy_time() {
  local file=$1 block=$2 i start end s
  cat_s="" dd_s="" sync_s=""
  for ((i = 0; i < repeat; i++)); do
    rm -f "$scratch/copy.out"
    sync
    start=$(now_ns); cat "$file" >"$scratch/copy.out"; sync "$scratch/copy.out"; end=$(now_ns)
    s=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
    if [[ -z $sync_s ]] || awk -v a="$s" -v b="$sync_s" 'BEGIN { exit !(a < b) }'; then sync_s=$s; fi
    rm -f "$scratch/copy.out"
    start=$(now_ns); cat "$file" >"$scratch/copy.out"; end=$(now_ns)
    s=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
    if [[ -z $cat_s ]] || awk -v a="$s" -v b="$cat_s" 'BEGIN { exit !(a < b) }'; then cat_s=$s; fi
    rm -f "$scratch/copy.out"
    start=$(now_ns); dd if="$file" of="$scratch/copy.out" bs="$block" status=none; end=$(now_ns)
    s=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
    if [[ -z $dd_s ]] || awk -v a="$s" -v b="$dd_s" 'BEGIN { exit !(a < b) }'; then dd_s=$s; fi
  done
  rm -f "$scratch/copy.out"
}

# syscalls DIR: system calls of one run under strace -f (sys_total), and the
# per-call counts in $scratch/strace.out.
syscalls() {
  local dir=$1
  (
    cd "$dir"
    rm -f vortash.imp ./*.log vortash.tf1 vortash.tf3
    [[ -x reset ]] && ./reset
    cp input.exp vortash.exp
    strace -c -f -o ../strace.out "$bin" -r vortash.exp -w vortash.imp -d sys -l . -t- \
      "$hname" 2>/dev/null
  )
  sys_total=$(awk '$NF == "total" { print $4 }' "$scratch/strace.out")
}

size_of() { stat -c %s "$1"; }
mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1e6 }'; }
# A byte count for the table: in MB, or in bytes when under a tenth of one.
amount() { awk -v b="$1" 'BEGIN { if (b < 1e5) printf "%d bytes", b; else printf "%.1f MB", b / 1e6 }'; }
# 100000 as 100,000.
grouped() { awk -v n="$1" 'BEGIN { s = sprintf("%d", n); while (s ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]($|,)/, ",&", s); print s }'; }
# div A B [FORMAT] [SCALE]: A / (B * SCALE)
div() { awk -v a="$1" -v b="$2" -v f="${3:-%.1f}" -v s="${4:-1}" 'BEGIN { printf f, a / (b * s) }'; }

rows=()
row() { rows+=("| $1 | $2 | $3 | $4 | $5 | $6 | $7 | $8 |"); }

new_case() {
  local dir=$scratch/$1
  rm -rf "$dir"
  mkdir -p "$dir/sys"
  echo "$dir"
}

# --- (a) a 4 KB message to big lists -----------------------------------------

for members in 1000 10000 100000; do
  dir=$(new_case "list$members")
  gen_list "$members" >"$dir/sys/BIG.dst"
  gen_message BIG "Weekly net" 4096 >"$dir/input.exp"
  best_of "$dir"
  out=$(size_of "$dir/vortash.imp")
  copies=$(grep -c $'^/EX\r$' "$dir/vortash.imp")
  if ((members >= 10000)); then
    copy_time "$dir/vortash.imp" $((out / copies))
    rate="$(div "$out" "$best_s" %.1f 1e6) MB/s"
    cat_cell="$cat_s (dd bs=copy: $dd_s; cat+sync: $sync_s)"
    ratio="$(div "$best_s" "$cat_s")x; $(div "$best_s" "$sync_s" %.2f)x cat+sync"
  else
    rate="$(div "$out" "$best_s" %.1f 1e6) MB/s" cat_cell="" ratio=""
  fi
  sys_cell=""
  if ((members == 10000)); then
    syscalls "$dir"
    sys_cell="$(div "$sys_total" "$copies") per copy"
    cp "$scratch/strace.out" "$scratch/strace-list10000.out"
  fi
  row "(a) 4 KB message, list of $(grouped "$members")" "$(grouped "$copies") copies, $(amount "$out") out" "$best_s" "$rate" \
    "$cat_cell" "$ratio" "$sys_cell" "$(div "$best_kb" 1024)"
  rm -f "$dir/vortash.imp" "$dir"/*.log
done

# --- (b) many small messages over many small lists -------------------------

dir=$(new_case small)
for ((l = 0; l < 50; l++)); do gen_list 20 "L${l}M" >"$dir/sys/L$l.dst"; done
awk 'BEGIN { for (i = 0; i < 20000; i++) {
  printf "SP L%d @ N0XBBS < N9CALL $BID%d\r\nNet report %d\r\n", i % 50, i, i
  printf "From: N9CALL@BBS7.#AREA.ST.USA.NOAM\r\nSubject: Net report %d\r\n\r\n", i
  printf "Check-ins tonight: 12.\r\nNext net at the same time next week.\r\n/EX\r\n" } }' >"$dir/input.exp"
best_of "$dir"
copies=$(grep -c $'^/EX\r$' "$dir/vortash.imp")
out=$(size_of "$dir/vortash.imp")
copy_time "$dir/vortash.imp" $((out / copies))
syscalls "$dir"
cp "$scratch/strace.out" "$scratch/strace-small.out"
row "(b) 20,000 messages, 50 lists of 20" "$(grouped "$copies") copies, $(amount "$out") out" \
  "$best_s" "$(div 20000 "$best_s" %.0f) msgs/s" "$cat_s (dd bs=copy: $dd_s; cat+sync: $sync_s)" \
  "$(div "$best_s" "$cat_s")x; $(div "$best_s" "$sync_s" %.2f)x cat+sync" \
  "$(div "$sys_total" 20000) per message" "$(div "$best_kb" 1024)"
rm -f "$dir/vortash.imp" "$dir"/*.log

# --- (c) a direct message to 5,000 recipients -------------------------------

for variant in "" noxto; do
  dir=$(new_case "direct$variant")
  gen_direct 5000 "$variant" >"$dir/input.exp"
  best_of "$dir"
  copies=$(grep -c $'^/EX\r$' "$dir/vortash.imp")
  label="(c) direct message, 5,000 recipients"
  if [[ -n $variant ]]; then label="$label, *NOXTO"; fi
  row "$label" "$(grouped "$copies") copies, $(amount "$(size_of "$dir/vortash.imp")") out" \
    "$best_s" "$(div "$copies" "$best_s" %.0f) copies/s" "" "" "" "$(div "$best_kb" 1024)"
  rm -f "$dir/vortash.imp" "$dir"/*.log
done

# --- (d) SENDLIST and (e) SUBSCRIBE of a 100,000-line list -------------------

dir=$(new_case sendlist)
gen_list 100000 >"$dir/sys/BIG.dst"
gen_message BIG SENDLIST 100 >"$dir/input.exp"
best_of "$dir"
if [[ -s $dir/vortash.imp ]]; then
  row "(d) SENDLIST, list of 100,000" "$(amount "$(size_of "$dir/vortash.imp")") reply" "$best_s" \
    "$(div 100000 "$best_s" %.0f) lines/s" "" "" "" "$(div "$best_kb" 1024)"
else
  row "(d) SENDLIST, list of 100,000" "pending: the list services answer nothing yet" "" "" "" "" "" ""
fi

dir=$(new_case subscribe)
gen_list 100000 >"$dir/list.orig"
printf '#!/bin/sh\ncp list.orig sys/BIG.dst\nrm -f sys/BIG.ds$\n' >"$dir/reset"
chmod +x "$dir/reset"
gen_message BIG SUBSCRIBE 100 | sed 's/N9CALL/N7NEW/g' >"$dir/input.exp"
best_of "$dir"
if ! cmp -s "$dir/list.orig" "$dir/sys/BIG.dst"; then
  row "(e) SUBSCRIBE, list of 100,000" "$(wc -l <"$dir/sys/BIG.dst") lines after" "$best_s" \
    "$(div 100000 "$best_s" %.0f) lines/s" "" "" "" "$(div "$best_kb" 1024)"
else
  row "(e) SUBSCRIBE, list of 100,000" "pending: the list services answer nothing yet" "" "" "" "" "" ""
fi

# --- (f) relay groups ---------------------------------------------------------

dir=$(new_case relay)
gen_relay_list 200 50 >"$dir/sys/RELAY.dst"
gen_message RELAY "Weekly net" 4096 >"$dir/input.exp"
best_of "$dir"
copies=$(grep -c $'^/EX\r$' "$dir/vortash.imp")
row "(f) 200 relay groups of 50" "$copies relay copies, $(amount "$(size_of "$dir/vortash.imp")") out" \
  "$best_s" "$(div "$copies" "$best_s" %.0f) copies/s" "" "" "" "$(div "$best_kb" 1024)"

# --- peak memory: a 50 MB line against a short one ---------------------------

for length in 80 50000000; do
  label="80-byte"
  if ((length > 80)); then label="$(mb "$length") MB"; fi
  dir=$(new_case "line$length")
  printf 'N1CALL\r\nN2CALL@BBS1\r\n' >"$dir/sys/PAIR.dst"
  gen_long_line_message "$length" >"$dir/input.exp"
  best_of "$dir"
  rate=""
  if ((length > 80)); then rate="$(div "$(size_of "$dir/vortash.imp")" "$best_s" %.1f 1e6) MB/s"; fi
  row "(g) message of one $label line, list of 2" "$(amount "$(size_of "$dir/vortash.imp")") out" \
    "$best_s" "$rate" "" "" "" "$(div "$best_kb" 1024)"
  rm -f "$dir/vortash.imp" "$dir"/*.log "$dir"/vortash.tf1
done

# --- the table ---------------------------------------------------------------

echo "Machine: $(nproc) CPUs, $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)," \
  "$(awk '/^MemTotal/ { printf "%.1f GB", $2 / 1048576 }' /proc/meminfo) memory;" \
  "best of $repeat runs; $(uname -sr)"
echo
echo "| Case | Work | Time (s) | Rate | cat of the same bytes (s) | Ratio to cat | System calls | Peak RSS (MB) |"
echo "|---|---|---:|---:|---:|---:|---:|---:|"
printf '%s\n' "${rows[@]}"
echo
echo "System calls per message of (b), by call (strace -c -f):"
awk -v n=20000 '$NF != "total" && $4 ~ /^[0-9]+$/ && $4 / n >= 0.01 {
  printf "  %-12s %7.2f\n", $NF, $4 / n }' "$scratch/strace-small.out"
echo "System calls per copy of (a) with 10,000 members:"
awk -v n=10000 '$NF != "total" && $4 ~ /^[0-9]+$/ && $4 / n >= 0.01 {
  printf "  %-12s %7.2f\n", $NF, $4 / n }' "$scratch/strace-list10000.out"

if [[ $gbench_flag == ON ]]; then
  if [[ -x $build/bench/vortash_bench ]]; then
    echo
    "$build/bench/vortash_bench"
  else
    echo "GBENCH=1: vortash_bench was not built (Google Benchmark not found)" >&2
  fi
fi
