#!/usr/bin/env bash
# quorvid-frf against its floors, side by side in one run: every comparison
# is made of paired rounds (one run of each command a round, the order
# alternating), and the figure is the median of the rounds' ratios, which a
# shared machine's load moves far less than the times themselves.
#
#   bench/frf_floor.sh [BUILD_DIR]    # default build/release
#   ROUNDS=5 (paired rounds), PYTHON_ROUNDS=2, SKIP_LARGE=1 (no 2^24 records)
#
# What it measures, each with its target:
#   welch_22, welch_24   quorvid-frf --segment 8192 --window hann --detrend mean
#                        on 2 x 2^22 and 2 x 2^24 samples ("time value" lines),
#                        against parse_floor (read + memchr + from_chars of the
#                        same files on two threads, bench/parse_floor.cc):
#                        at most 1.25; against pandas + scipy
#                        (bench/frf_welch_reference.py): at most 0.07
#   small_pairs          1,000 pairs of 4,096 samples (--segment 1024) against
#                        one pair of the same 4,096,000 samples: at most 2
#   roving               100 points x 5 hits x 32,768 samples (--points) on
#                        one core (taskset) against two: at least 1.8, peak
#                        resident memory on two under 64 MB
#   whole_record         2 x 4,194,304 samples without --segment: peak
#                        resident memory under 64 bytes a sample pair
#   prime                the whole record at 4,194,301 samples (a prime)
#                        against 4,194,304: at most 1.5; and its spectra
#                        against numpy's rfft (bench/frf_rfft_reference.py):
#                        within 1e-12 of each column's largest value
# The load (uptime) is printed before and after: figures taken while others
# build are not the machine's.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build/release}
[[ $build == /* ]] || build=$PWD/$build
program=$build/quorvid-frf
floor=$build/parse_floor
rounds=${ROUNDS:-5}
python_rounds=${PYTHON_ROUNDS:-2}
python=/usr/bin/python3
for binary in "$program" "$floor"; do
  if [[ ! -x $binary ]]; then
    echo "no $(basename "$binary") in $build; build it first:" >&2
    echo "  cmake --preset release && cmake --build --preset release --target quorvid-frf parse_floor" >&2
    exit 2
  fi
done
if [[ $(nproc) -lt 2 ]]; then
  echo "this machine lets the process use $(nproc) core: the two-core figures cannot be measured" >&2
  exit 2
fi

# shellcheck source=need_package.sh
source "$here/need_package.sh"
# shellcheck source=frf_inputs.sh
source "$here/frf_inputs.sh"
need_package /usr/bin/time time
need_package taskset util-linux
need_python_module numpy python3-numpy
need_python_module scipy.signal python3-scipy
need_python_module pandas python3-pandas

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvid-frf-floor.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
echo "load before: $(uptime)"

# --- Measuring ------------------------------------------------------------------
# seconds COMMAND: the wall time of one run, its output thrown away.
seconds() {
  local start end
  start=$(date +%s%N)
  bash -c "$1" > /dev/null 2>&1 || { echo "failed: $1" >&2; exit 1; }
  end=$(date +%s%N)
  awk -v start="$start" -v end="$end" 'BEGIN { printf "%.6f\n", (end - start) / 1e9 }'
}

# median_of COLUMN FILE [QUARTILES]: the median of a column of numbers, or
# with QUARTILES the lower and upper quartiles.
median_of() {
  sort -g -k "$1,$1" "$2" | awk -v c="$1" -v q="${3:-}" '
    { v[NR] = $c }
    END {
      if (q != "") { k = int((NR + 3) / 4); printf "%.3f %.3f", v[k], v[NR + 1 - k]; exit }
      printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    }'
}

# paired NAME ROUNDS A B: ROUNDS rounds of one run of A and one of B, the
# order alternating; prints "NAME median_a median_b median(a/b) quartiles".
paired() {
  local name=$1 n=$2 a=$3 b=$4 i ta tb
  : > "pairs_$name.txt"
  for ((i = 0; i < n; ++i)); do
    if ((i % 2 == 0)); then
      ta=$(seconds "$a"); tb=$(seconds "$b")
    else
      tb=$(seconds "$b"); ta=$(seconds "$a")
    fi
    echo "$ta $tb $(awk -v a="$ta" -v b="$tb" 'BEGIN { printf "%.6f", a / b }')" >> "pairs_$name.txt"
  done
  echo "$name $(median_of 1 "pairs_$name.txt") $(median_of 2 "pairs_$name.txt") $(median_of 3 "pairs_$name.txt")" \
    "$(median_of 3 "pairs_$name.txt" quartiles)"
}

# peak_kb COMMAND...: the peak resident memory of one run, in kB.
peak_kb() {
  /usr/bin/time -v -o memory.txt "$@" > /dev/null 2>&1 || true
  awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' memory.txt
}

results=$scratch/results.txt
: > "$results"

# --- Welch against the bare parse loop and against Python ---------------------------
welch_options="--segment 8192 --window hann --detrend mean"
sizes="22 24"
[[ ${SKIP_LARGE:-0} == 1 ]] && sizes="22"
for power in $sizes; do
  samples=$((1 << power))
  welch_pair $samples 10000 "f$power.txt" "x$power.txt"
  ours="$program -o $scratch/welch_$power $welch_options $scratch/f$power.txt $scratch/x$power.txt"
  pandas="$python $here/frf_welch_reference.py pandas $scratch/f$power.txt $scratch/x$power.txt 8192 $scratch/pandas_$power.csv"
  eval "$ours > /dev/null"
  paired "welch_${power}_floor" "$rounds" "$ours" "$floor $scratch/f$power.txt $scratch/x$power.txt" >> "$results"
  paired "welch_${power}_pandas" "$python_rounds" "$ours" "$pandas" >> "$results"
  echo "welch_${power}_scipy_difference $("$python" "$here/frf_welch_reference.py" --compare "welch_$power/frf.csv" "pandas_$power.csv")" >> "$results"
  echo "welch_${power}_peak_kb $(peak_kb $ours)" >> "$results"
  if [[ $power == 24 ]]; then rm -f "f$power.txt" "x$power.txt" "pandas_$power.csv"; fi
done

# --- 1,000 small pairs against one pair of the same samples ---------------------------
mkdir -p small
head -4096000 f22.txt > one_f.txt
head -4096000 x22.txt > one_x.txt
awk '{ print > sprintf("small/f%04d.txt", int((NR - 1) / 4096)) }' one_f.txt
awk '{ print > sprintf("small/x%04d.txt", int((NR - 1) / 4096)) }' one_x.txt
small_files=""
for i in $(seq -f %04g 0 999); do small_files+=" small/f$i.txt small/x$i.txt"; done
paired small_pairs "$rounds" "cd $scratch && $program -o $scratch/small_out --segment 1024 $small_files" \
  "$program -o $scratch/one_out --segment 1024 $scratch/one_f.txt $scratch/one_x.txt" >> "$results"
rm -rf small

# --- The roving test on one core and on two -------------------------------------------------
mkdir -p roving
(cd roving && roving_sets && roving_points 100 > points.txt)
paired roving "$rounds" "cd $scratch/roving && taskset -c 0 $program --points points.txt -o one" \
  "cd $scratch/roving && $program --points points.txt -o two" >> "$results"
for point in P001 P050 P100; do
  cmp -s "roving/one/$point/frf.csv" "roving/two/$point/frf.csv" || { echo "one core and two differ at $point" >&2; exit 1; }
done
# The UFF files apart from the dates of their datasets.
cmp -s <(grep -v '^[0-9][0-9]-[A-Z][A-Z][A-Z]-[0-9][0-9] ' roving/one/frf.uff) \
  <(grep -v '^[0-9][0-9]-[A-Z][A-Z][A-Z]-[0-9][0-9] ' roving/two/frf.uff) ||
  { echo "one core and two write different UFF files" >&2; exit 1; }
echo "roving_peak_kb $(cd roving && peak_kb "$program" --points points.txt -o two)" >> "$results"
rm -rf roving

# --- A whole record, a prime length and its neighbour ------------------------------------------
head -4194301 f22.txt > prime_f.txt
head -4194301 x22.txt > prime_x.txt
echo "whole_record_peak_kb $(peak_kb "$program" -o whole f22.txt x22.txt)" >> "$results"
paired prime "$(((rounds + 1) / 2))" "$program -o $scratch/prime prime_f.txt prime_x.txt" \
  "$program -o $scratch/whole f22.txt x22.txt" >> "$results"
echo "prime_numpy_difference $("$python" "$here/frf_rfft_reference.py" prime_f.txt prime_x.txt prime/frf.csv | tail -1)" \
  >> "$results"

# --- Summary ---------------------------------------------------------------------------------
echo "load after: $(uptime)"
awk -v rounds="$rounds" -v python_rounds="$python_rounds" '
  { key[$1] = $0; value[$1] = $2 }
  function verdict(ok) { return ok ? "met" : "NOT MET" }
  function pair(name, label, target, at_most,    f, ok) {
    if (!(name in key)) return
    split(key[name], f, " ")
    ok = at_most ? f[4] <= target : f[4] >= target
    printf "  %-42s %8.3f s / %8.3f s   ratio %6.3f (quartiles %.3f-%.3f)   target %s %s: %s\n", label, f[2], f[3], f[4], f[5], f[6],
      at_most ? "<=" : ">=", target, verdict(ok)
  }
  END {
    printf "paired rounds: %d (Python %d); times are medians, the ratio the median of the rounds ratios\n", rounds, python_rounds
    for (p = 22; p <= 24; p += 2) {
      if (!(("welch_" p "_floor") in key)) continue
      printf "Welch, 2 x 2^%d samples\n", p
      pair("welch_" p "_floor", "quorvid-frf / parse_floor", 1.25, 1)
      pair("welch_" p "_pandas", "quorvid-frf / pandas + scipy", 0.07, 1)
      printf "  %-42s %s\n", "largest difference from scipy", value["welch_" p "_scipy_difference"]
      printf "  %-42s %d kB\n", "peak RSS of quorvid-frf", value["welch_" p "_peak_kb"]
    }
    print "Files"
    pair("small_pairs", "1,000 pairs of 4,096 / one pair of 4,096,000", 2, 1)
    print "Roving test, 100 points x 5 hits x 32,768 samples"
    pair("roving", "one core / two cores", 1.8, 0)
    printf "  %-42s %d kB   target < 65536 kB: %s\n", "peak RSS on two cores", value["roving_peak_kb"],
      verdict(value["roving_peak_kb"] < 65536)
    print "Whole records"
    bytes = value["whole_record_peak_kb"] * 1024 / 4194304
    printf "  %-42s %d kB, %.1f bytes a sample pair   target < 64: %s\n", "peak RSS at 2 x 4,194,304 samples",
      value["whole_record_peak_kb"], bytes, verdict(bytes < 64)
    pair("prime", "4,194,301 samples / 4,194,304", 1.5, 1)
    printf "  %-42s %s   target <= 1e-12: %s\n", "prime length: largest difference from numpy", value["prime_numpy_difference"],
      verdict(value["prime_numpy_difference"] + 0 <= 1e-12)
  }' "$results"
