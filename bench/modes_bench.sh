#!/usr/bin/env bash
# Speed and memory of quorvid-modes on a large roving-hammer test, side by
# side with the same method in numpy/scipy (bench/modes_reference.py).
#
#   bench/modes_bench.sh [BUILD_DIR]      # default build/release; RUNS=3
#
# Input (generated in a scratch folder, removed at the end): 200 points of a
# free-free beam, 8,193 lines from 0 to 1,024 Hz each (make_modes_example),
# a 66 MB UFF58 file. Both commands fit 20 to 1,024 Hz with model orders 1
# to 60. hyperfine times them; /usr/bin/time -v gives each one's peak
# resident memory and CPU time. The target: quorvid-modes at most 0.25 of
# the Python's time and under 2 s on 2 cores on a quiet machine.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build/release}
[[ $build == /* ]] || build=$PWD/$build
runs=${RUNS:-3}
python=/usr/bin/python3
source "$here/need_package.sh"
need_package hyperfine hyperfine
need_package /usr/bin/time time
if ! "$python" -c 'import numpy, scipy.linalg' 2>/dev/null; then
  echo "the Python yardstick needs numpy and scipy: apt-get install python3-numpy python3-scipy" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/make_modes_example" "$work/test.uff" 200 8193 0.125

modes=("$build/quorvid-modes" "$work/test.uff" --fmin 20 --max-order 60 -o "$work/modes")
reference=("$python" "$here/modes_reference.py" "$work/test.uff" 20 60)
echo "quorvid-modes:"; "${modes[@]}" 2>&1 | sed -n '/^Modes/,/^Fit/p'
echo "Python:"; "${reference[@]}"
for name in modes reference; do
  declare -n command=$name
  /usr/bin/time -v "${command[@]}" 2>&1 >/dev/null |
    awk -v n="$name" '/Maximum resident/ {m = $6} /User time/ {u = $4} /System time/ {s = $4}
                      END {printf "%s: peak memory %.0f MB, CPU %.2f s user + %.2f s system\n", n, m / 1024, u, s}'
done
hyperfine --warmup 1 --runs "$runs" -N \
  --command-name quorvid_modes "${modes[*]}" \
  --command-name python_numpy_scipy "${reference[*]}"
