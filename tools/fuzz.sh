#!/usr/bin/env bash
# Runs the libFuzzer harnesses of a KVQ_FUZZ build (make fuzz / make fuzz-ci).
#   tools/fuzz.sh BUILD SECONDS JOBS          each harness in turn for SECONDS on JOBS processes
#   tools/fuzz.sh --ci BUILD SECONDS JOBS     JOBS harnesses side by side, each over its
#                                             corpus and regressions, then SECONDS of fuzzing
#   tools/fuzz.sh --all BUILD SECONDS CORES   every harness at once for SECONDS, the CORES
#                                             shared out (the fast readers take the spare
#                                             ones); a failing input does not end the run
# New inputs collect in BUILD/fuzz-corpus/NAME; a failing input is written to
# BUILD/fuzz-artifacts/ and the script fails. Commit such an input to
# tests/fuzz/regressions/NAME/ together with its fix.
set -euo pipefail
mode=each
case "${1:-}" in
  --ci) mode=ci; shift ;;
  --all) mode=all; shift ;;
esac
build=${1:?build folder}
seconds=${2:-60}
jobs=${3:-2}
root=$(cd "$(dirname "$0")/.." && pwd)

# harness  seed folder  longest input (a frame's stream or S12 file, with room to
# spare; a PNG as large as the exported ones; two raw frames and a piece;
# the tolerance and two frames of two tile edits, 2 + 2 x (2 + 2 x 66) bytes,
# as bytes past them would only be mutated in vain; frame lengths of a ROM; a
# flag and three frames)
harnesses=(
  "transcode transcode 48000"
  "decode decode 48000"
  "transcode_sequence transcode_sequence 100000"
  "decode_sequence decode_sequence 100000"
  "compress compress 270"
  "search search 80"
  "round_trip compress 270"
  "png_import png_import 65536"
  "raw_frames raw_frames 300000"
  "rom rom 1024"
  "player player 100000"
)

run_one() {  # name seeds max_len workers [more libFuzzer flags]
  local name=$1 seeds=$2 max_len=$3 workers=$4
  shift 4
  local work="$build/fuzz-corpus/$name" artifacts="$build/fuzz-artifacts"
  # A build without the Z80 player has no ROM or player harness.
  if [ ! -x "$build/tests/fuzz/${name}_fuzzer" ]; then
    echo "== $name: not built, skipped"
    return 0
  fi
  mkdir -p "$work" "$artifacts"
  local parallel=()
  [ "$workers" -gt 1 ] && parallel=(-fork="$workers")
  local regressions="$root/tests/fuzz/regressions/$name"
  [ -d "$regressions" ] || regressions=
  "$build/tests/fuzz/${name}_fuzzer" "${parallel[@]}" -max_total_time="$seconds" -max_len="$max_len" \
    -timeout=20 -print_final_stats=1 -artifact_prefix="$artifacts/$name-" "$@" \
    "$work" "$root/tests/fuzz/corpus/$seeds" ${regressions:+"$regressions"} >"$build/fuzz-$name.log" 2>&1 ||
    { echo "== $name FAILED, see $build/fuzz-$name.log"; tail -40 "$build/fuzz-$name.log"; return 1; }
  # One process ends with its statistics, forked workers with their last count.
  echo "== $name: $(grep -E '^stat::number_of_executed_units|^#[0-9]+' "$build/fuzz-$name.log" | tail -1)"
}
export -f run_one
export build seconds root

fast_readers=" transcode decode transcode_sequence decode_sequence "
if [ $mode = ci ]; then
  printf '%s\n' "${harnesses[@]}" | xargs -P "$jobs" -L 1 bash -c 'run_one "$0" "$1" "$2" 1'
elif [ $mode = all ]; then
  spare=$((jobs - ${#harnesses[@]}))
  pids=()
  for h in "${harnesses[@]}"; do
    # shellcheck disable=SC2086
    set -- $h
    workers=1
    if [ "$spare" -gt 0 ] && [[ $fast_readers == *" $1 "* ]]; then
      workers=2
      spare=$((spare - 1))
    fi
    # Forked workers (one at least) go on past a failing input, so that
    # every one is kept.
    one=()
    [ "$workers" = 1 ] && one=(-fork=1)
    run_one "$1" "$2" "$3" "$workers" "${one[@]}" -ignore_crashes=1 &
    pids+=($!)
  done
  failed=0
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  failing=$(find "$build/fuzz-artifacts" -type f -printf 'failing input: %p\n')
  [ -z "$failing" ] || { echo "$failing"; failed=1; }
  exit $failed
else
  for h in "${harnesses[@]}"; do
    # shellcheck disable=SC2086
    run_one $h "$jobs"
  done
fi
