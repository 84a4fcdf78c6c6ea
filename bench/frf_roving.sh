#!/usr/bin/env bash
# A whole roving-hammer test through quorvid-frf --points: 100 points of 5
# hits, each hit a pair of 32,768-sample files at 25.6 kHz (1.28 s), timed on
# one core and on two, for the speed-up of processing points in parallel.
#
#   bench/frf_roving.sh [BUILD_DIR]      # default build/release; RUNS=3
#
# The hits are generated once for 5 points (a 1 ms half-sine hammer pulse on a
# structure with modes at 250 and 900 Hz, noise on both channels); the 100
# points of the points file use them in turn, so every point reads and
# transforms its own 10 files (50 distinct files, 43 MB, stay in the page
# cache). hyperfine times, side by side:
#   one_core    taskset -c 0 quorvid-frf --points ... (one point at a time)
#   two_cores   quorvid-frf --points ... (two points at a time)
# Both write every point's frf.csv, hits.csv and frf.info and one frf.uff.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build/release}
program=$build/quorvid-frf
[[ $program == /* ]] || program=$PWD/$program
runs=${RUNS:-3}
if [[ ! -x $program ]]; then
  echo "no quorvid-frf in $build; build it first:" >&2
  echo "  cmake --preset release && cmake --build --preset release --target quorvid-frf" >&2
  exit 2
fi
# shellcheck source=need_package.sh
source "$here/need_package.sh"
# shellcheck source=frf_inputs.sh
source "$here/frf_inputs.sh"
need_package hyperfine hyperfine
need_package taskset util-linux
if [[ $(nproc) -lt 2 ]]; then
  echo "this machine lets the process use $(nproc) core: no speed-up to measure" >&2
  exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvid-frf-roving.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

roving_sets
roving_points 100 > points.txt
input_mb=$(du -cm set*/ | tail -1 | cut -f1)

# --- One checked run ------------------------------------------------------------
"$program" --points points.txt -o out > report.txt
written=$(ls out/*/frf.csv | wc -l)
datasets=$(grep -c '^    58$' out/frf.uff || true)
[[ $written -eq 100 && $datasets -eq 100 ]] || {
  echo "expected 100 points and 100 UFF datasets, got $written and $datasets" >&2
  tail -5 report.txt >&2
  exit 1
}
lines=$(($(wc -l < out/P001/frf.csv) - 1))

# --- One core against two ---------------------------------------------------------
hyperfine --style basic --warmup 1 --runs "$runs" --export-csv timing.csv \
  -n one_core "cd $scratch && taskset -c 0 $program --points points.txt -o one > /dev/null" \
  -n two_cores "cd $scratch && $program --points points.txt -o two > /dev/null" > hyperfine.txt 2>&1 || {
  cat hyperfine.txt >&2
  exit 1
}
for point in P001 P050 P100; do
  cmp -s "one/$point/frf.csv" "two/$point/frf.csv" || { echo "one core and two differ at $point" >&2; exit 1; }
done

read -r one_mean one_sd < <(awk -F, '$1 == "one_core" { print $2, $3 }' timing.csv)
read -r two_mean two_sd < <(awk -F, '$1 == "two_cores" { print $2, $3 }' timing.csv)
awk -v om="$one_mean" -v os="$one_sd" -v tm="$two_mean" -v ts="$two_sd" -v mb="$input_mb" -v runs="$runs" \
    -v lines="$lines" 'BEGIN {
  printf "quorvid-frf --points: 100 points x 5 hits x 32,768 samples (%d MB of distinct input), %d runs each\n", mb, runs
  printf "  each point: 10 files read, 5 transforms of 32,768, %d frequency lines written\n", lines
  printf "  one_core    %8.3f s +- %.3f   (%.1f ms a point)\n", om, os, 10 * om
  printf "  two_cores   %8.3f s +- %.3f   (%.1f ms a point)\n", tm, ts, 10 * tm
  printf "  speed-up of two cores over one: %.2f\n", om / tm
}'
