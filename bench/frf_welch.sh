#!/usr/bin/env bash
# Speed and memory of quorvid-frf's Welch average, side by side with what a
# Python user runs for it, and the time of a 5-hit impact set.
#
#   bench/frf_welch.sh [BUILD_DIR]      # default build/release; RUNS=5
#
# Inputs (generated in a scratch folder, removed at the end): a force and a
# response of 4,194,304 samples at 10 kHz, one "time value" line each (a
# noise force, the displacement of a 250 Hz, 2 % damped oscillator), about
# 105 MB a file. One hyperfine invocation times:
#   quorvid_frf     quorvid-frf --segment 8192 --window hann --detrend mean
#   python_pandas   bench/frf_welch_reference.py: pandas' C reader, then
#                   scipy.signal csd and welch (hann, nperseg 8192, noverlap
#                   4096, detrend constant), the estimates, a CSV file
#   python_numpy    the same with numpy's loadtxt
# The target: quorvid_frf at most 0.25 of the faster Python command. Before
# the timing, the script checks that both write the same spectra (the largest
# difference relative to each column's largest value). Peak resident memory
# (/usr/bin/time -v) of quorvid-frf at 1/4 and the whole length shows that it
# does not grow with the record (target: under 64 MB), Python's for
# comparison. Then the 5-hit set: 5 pairs of 25,600-sample records at
# 25.6 kHz without segments (target: well under a second).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build/release}
program=$build/quorvid-frf
[[ $program == /* ]] || program=$PWD/$program
runs=${RUNS:-5}
python=/usr/bin/python3
reference=$here/frf_welch_reference.py
if [[ ! -x $program ]]; then
  echo "no quorvid-frf in $build; build it first:" >&2
  echo "  cmake --preset release && cmake --build --preset release --target quorvid-frf" >&2
  exit 2
fi
if ! "$python" -c 'import numpy, scipy.signal, pandas' 2>/dev/null; then
  echo "the Python yardstick needs numpy, scipy and pandas: apt-get install python3-numpy python3-scipy python3-pandas" >&2
  exit 2
fi

# shellcheck source=need_package.sh
source "$here/need_package.sh"
# shellcheck source=frf_inputs.sh
source "$here/frf_inputs.sh"
need_package hyperfine hyperfine
need_package /usr/bin/time time

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvid-frf-welch.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

# --- Inputs -------------------------------------------------------------------
samples=4194304
welch_pair $samples 10000 force.txt response.txt
welch_pair $((samples / 4)) 10000 force_quarter.txt response_quarter.txt
input_mb=$(du -m force.txt | cut -f1)
mkdir -p hits
for hit in 1 2 3 4 5; do
  # A 1 ms half-sine hit on the same oscillator, 25,600 samples at 25.6 kHz.
  awk -v hit="$hit" -v samples=25600 -v rate=25600 'BEGIN {
    dt = 1 / rate; pi = atan2(0, -1); wn = 2 * pi * 250; zeta = 0.02
    wd = wn * sqrt(1 - zeta * zeta); r = exp(-zeta * wn * dt)
    b1 = dt * r * sin(wd * dt) / wd; a1 = 2 * r * cos(wd * dt); a2 = -r * r
    x1 = 0; y1 = 0; y2 = 0; width = int(0.001 * rate); start = 100 + 7 * hit
    for (n = 0; n < samples; n++) {
      m = n - start
      x = (m >= 0 && m <= width) ? (400 + 10 * hit) * sin(pi * m / width) : 0
      y = b1 * x1 + a1 * y1 + a2 * y2
      printf "%.8f %.9e\n", n * dt, x > ("hits/force_" hit ".txt")
      printf "%.8f %.9e\n", n * dt, y > ("hits/response_" hit ".txt")
      x1 = x; y2 = y1; y1 = y
    }
  }'
done
hit_files=""
for hit in 1 2 3 4 5; do hit_files+=" hits/force_$hit.txt hits/response_$hit.txt"; done

welch_options="--segment 8192 --window hann --detrend mean"
ours="$program -o $scratch/ours $welch_options $scratch/force.txt $scratch/response.txt > /dev/null"
pandas="$python $reference pandas $scratch/force.txt $scratch/response.txt 8192 $scratch/pandas.csv"
numpy="$python $reference numpy $scratch/force.txt $scratch/response.txt 8192 $scratch/numpy.csv"
impact="$program -o $scratch/impact $hit_files > /dev/null"

# --- One checked run of each ----------------------------------------------------
eval "$ours"
eval "$pandas"
lines=$(($(wc -l < ours/frf.csv) - 1))
[[ $lines -eq 4097 ]] || { echo "ours/frf.csv has $lines lines, expected 4097" >&2; exit 1; }
difference=$("$python" "$reference" --compare ours/frf.csv pandas.csv)
(cd "$scratch" && eval "$impact")

# --- Side by side -----------------------------------------------------------------
hyperfine --style basic --warmup 1 --runs "$runs" --export-csv timing.csv \
  -n quorvid_frf "$ours" -n python_pandas "$pandas" -n python_numpy "$numpy" > hyperfine.txt 2>&1 || {
  cat hyperfine.txt >&2
  exit 1
}
hyperfine --style basic --warmup 2 --runs $((runs * 4)) --export-csv impact.csv \
  -n impact_5_hits "cd $scratch && $impact" > hyperfine_impact.txt 2>&1 || {
  cat hyperfine_impact.txt >&2
  exit 1
}

# --- Peak memory ----------------------------------------------------------------
peak_kb() {  # command...
  /usr/bin/time -v -o memory.txt "$@" > /dev/null
  awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' memory.txt
}
ours_kb=$(peak_kb "$program" -o ours $welch_options force.txt response.txt)
quarter_kb=$(peak_kb "$program" -o ours $welch_options force_quarter.txt response_quarter.txt)
pandas_kb=$(peak_kb "$python" "$reference" pandas force.txt response.txt 8192 pandas.csv)

# --- Summary ------------------------------------------------------------------------
mean_of() { awk -F, -v name="$1" '$1 == name { print $2, $3 }' "$2"; }
read -r ours_mean ours_sd < <(mean_of quorvid_frf timing.csv)
read -r pandas_mean pandas_sd < <(mean_of python_pandas timing.csv)
read -r numpy_mean numpy_sd < <(mean_of python_numpy timing.csv)
read -r impact_mean impact_sd < <(mean_of impact_5_hits impact.csv)
awk -v om="$ours_mean" -v os="$ours_sd" -v pm="$pandas_mean" -v ps="$pandas_sd" -v nm="$numpy_mean" \
    -v ns="$numpy_sd" -v im="$impact_mean" -v is="$impact_sd" -v okb="$ours_kb" -v qkb="$quarter_kb" \
    -v pkb="$pandas_kb" -v mb="$input_mb" -v runs="$runs" -v diff="$difference" 'BEGIN {
  printf "quorvid-frf Welch average, 2 x 4,194,304 samples (%d MB a file), %d runs each\n", mb, runs
  printf "  quorvid_frf     %8.3f s +- %.3f\n", om, os
  printf "  python_pandas   %8.3f s +- %.3f\n", pm, ps
  printf "  python_numpy    %8.3f s +- %.3f\n", nm, ns
  best = pm < nm ? pm : nm
  ratio = om / best
  printf "  quorvid_frf / faster Python   %6.3f   (target <= 0.25: %s)\n", ratio, ratio <= 0.25 ? "met" : "NOT MET"
  printf "  largest difference from scipy, relative to the largest value of each column: %s\n", diff
  printf "  peak RSS of quorvid-frf   %8d kB at 4,194,304 samples, %d kB at 1,048,576   (limit 65536 kB: %s)\n", \
    okb, qkb, okb < 65536 ? "met" : "NOT MET"
  printf "  peak RSS of python_pandas %8d kB\n", pkb
  printf "5-hit impact set, 5 pairs of 25,600 samples, no segments\n"
  printf "  impact_5_hits   %8.3f s +- %.3f   (target: well under 1 s)\n", im, is
}'
