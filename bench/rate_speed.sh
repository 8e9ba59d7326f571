#!/usr/bin/env bash
# kvqpack under a budget against a plain run at tolerance 8 on the same
# threads: on the sample clip and the generated moving shapes and pan, the
# processor time (user + system, which other work on a shared machine
# hardly changes) on one thread, and the time on the clock on THREADS, best
# of three runs each. The aim is a budgeted run at most 3 times the plain
# one; it must stay under 5 times (exit 1 otherwise).
# Usage: bench/rate_speed.sh [BUILD_DIR] [WORK_DIR] [THREADS] [BUDGET...]
set -euo pipefail
build=${1:-build/release}
work=${2:-build/rate-speed}
threads=${3:-4}
shift 3 || true
budget=("$@")
[ ${#budget[@]} -gt 0 ] || budget=(--fps 12.5 --hz 50)
bin=$build/bin

rm -rf "$work"
mkdir -p "$work/out"
"$build/tools/s12gen" -n 60 -s moving "$work/moving" >/dev/null
"$build/tools/s12gen" -n 60 -s pan "$work/pan" >/dev/null
"$bin/s12tool" -q import examples/testsrc2/%04d.png "$work/clip"

# best_of JOBS FIELD ARGS...: the least of three runs, FIELD "cpu" or "wall".
best_of() {
  local jobs=$1 field=$2 best="" t
  shift 2
  for _ in 1 2 3; do
    t=$( { /usr/bin/time -f "%e %U %S" "$bin/kvqpack" -q -j "$jobs" -o "$work/out" "$@" \
      2>&1 >/dev/null; } | tail -n 1 |
      awk -v f="$field" '{ print f == "cpu" ? $2 + $3 : $1 }')
    if [ -z "$best" ] || awk "BEGIN { exit !($t < $best) }"; then best=$t; fi
  done
  echo "$best"
}

echo "| sequence | plain -t 8, 1 thread (processor s) | ${budget[*]}, 1 thread | ratio | plain, $threads threads (clock s) | budgeted, $threads threads | ratio |"
echo "|---|---:|---:|---:|---:|---:|---:|"
status=0
for name in clip moving pan; do
  input="$work/${name}0000.s12"
  plain1=$(best_of 1 cpu -t 8 "$input")
  rate1=$(best_of 1 cpu "${budget[@]}" "$input")
  plainn=$(best_of "$threads" wall -t 8 "$input")
  raten=$(best_of "$threads" wall "${budget[@]}" "$input")
  ratio1=$(awk "BEGIN { printf \"%.2f\", $rate1 / $plain1 }")
  ration=$(awk "BEGIN { printf \"%.2f\", $raten / $plainn }")
  awk "BEGIN { exit !($ratio1 >= 5 || $ration >= 5) }" && status=1
  echo "| $name | $plain1 | $rate1 | ${ratio1}x | $plainn | $raten | ${ration}x |"
done
exit $status
