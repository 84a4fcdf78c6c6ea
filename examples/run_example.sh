#!/usr/bin/env bash
# Runs quorvid on the bundled impact-test pair in a scratch folder: answers 2
# (no mean removal) and 1 (rectangular window), then the two file names, all
# fed on standard input. At a terminal the program then waits for a key. Then
# quorvid-plot draws the pictures of the run when gnuplot is installed.
#
#   examples/run_example.sh [path/to/quorvid]
#
# Without an argument it runs the quorvid of the source tree's release build,
# else the one of the installation this script belongs to, else the one on
# PATH. quorvid-plot is taken from beside that program, else from the source
# tree, else from PATH.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

first_program() {
  local candidate
  for candidate in "$@"; do
    if [ -f "$candidate" ] && [ -x "$candidate" ]; then
      printf '%s\n' "$(cd "$(dirname "$candidate")" && pwd)/$(basename "$candidate")"
      return
    fi
  done
  return 1
}

if [ $# -gt 0 ]; then
  program=$(first_program "$1") || { echo "run_example.sh: no program $1" >&2; exit 1; }
else
  program=$(first_program "$here/../build/release/quorvid" "$here/../../../bin/quorvid" \
    "$(command -v quorvid || true)") ||
    { echo "run_example.sh: no quorvid found; build it first (see README.md)" >&2; exit 1; }
fi
plot=$(first_program "$(dirname "$program")/quorvid-plot" "$here/../build/release/quorvid-plot" \
  "$(command -v quorvid-plot || true)") || plot=

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvid-example.XXXXXX")
cd "$scratch"
printf '2\n1\n%s\n%s\n' "$here/impact_force.txt" "$here/impact_response.txt" | "$program"
echo
echo "Output files are in $scratch:"
ls "$scratch"
echo

if [ -z "$plot" ]; then
  echo "No quorvid-plot found beside $program to draw the pictures."
elif ! command -v "${GNUPLOT:-gnuplot}" >/dev/null 2>&1; then
  echo "To see the pictures, install gnuplot (apt-get install gnuplot-nox), then run:"
  echo "  $plot --png --force-unit N --response-unit m $scratch"
else
  echo "Pictures of the run:"
  "$plot" --png --title "Bundled impact example: 1 kg, 60 Hz, 3 % damping" \
    --force-unit N --response-unit m "$scratch"
fi
