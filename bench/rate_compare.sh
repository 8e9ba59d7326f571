#!/usr/bin/env bash
# Rate control against one tolerance for the whole clip, at equal budget: on
# the generated moving sequences (moving shapes, pan) and the sample clip,
# the budgeted stream (kvqpack under the budget) against the best single
# tolerance that fits the budget on every frame after the first, found by
# trying every tolerance of a wide list; where none fits, against showing
# the first frame (the budgeted stream's) for the whole clip. Each stream
# is decoded (kvq2zrt, zrt2yjk) and compared with its source by s12tool
# compare; the figure is the mean of the per-frame PSNR over frames 1 to the
# last. A tolerance fits when every frame after the first stays within the
# budget by kvqpack --report (the player's and the loader's T-states against
# the time the budgeted run's report gives the frame, the bytes against
# --budget-bytes; all frames' bytes, the first among them, against
# --total-bytes). A budget under which tolerance 0, the finest, fits binds
# nothing: the best single tolerance is then as good as the ladder's finest
# way, and the row says so. Prints a Markdown table; exits 1 unless the
# budgeted stream wins by at least 1 dB under every budget that binds.
# Usage: bench/rate_compare.sh [BUILD_DIR] [WORK_DIR] [FRAMES]
set -euo pipefail
build=${1:-build/release}
work=${2:-build/rate-compare}
frames=${3:-60}
bin=$build/bin
tolerances="0 1 2 3 4 6 8 10 12 16 20 24 32 40 48 64 96 128 256 1024"
budgets=("--fps 12.5 --hz 50" "--fps 15 --hz 60" "--budget-bytes 2048" "--budget-bytes 6144"
  "--total-bytes 128K")

rm -rf "$work"
mkdir -p "$work"
"$build/tools/s12gen" -n "$frames" -s moving "$work/moving" >/dev/null
"$build/tools/s12gen" -n "$frames" -s pan "$work/pan" >/dev/null
"$bin/s12tool" -q import examples/testsrc2/%04d.png "$work/clip"

# The mean of s12tool compare's per-frame PSNR over frames 1..last.
mean_psnr() {
  "$bin/s12tool" compare --csv "$1" "$2" |
    awk -F, '$1 != "frame" && $1 != "all" && $1 + 0 > 0 { s += $2; n++ } END { printf "%.2f", s / n }'
}

# pack NAME DIR ARGS...: the chain into DIR, kvqpack's report in DIR/report.csv.
pack() {
  local name=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  "$bin/kvqpack" -q "$@" -o "$dir" --report "$dir/report.csv" "$work/${name}0000.s12"
  "$bin/kvq2zrt" -q "$dir/${name}0000.kvq"
  "$bin/zrt2yjk" -q "$dir/${name}0000.zrt"
}

# fits BUDGET_REPORT UNIFORM_REPORT BYTES TOTAL: every frame after the first
# within the time the budgeted run had for it and within BYTES, and all
# frames within TOTAL (0: no such budget).
fits() {
  paste -d, "$1" "$2" | awk -F, -v bytes="$3" -v total="$4" '
    NR > 1 { sum += $10 }
    NR > 2 {
      if ($5 != "" && $11 + $12 > $5) bad = 1
      if (bytes > 0 && $10 > bytes) bad = 1
    }
    END { exit bad || (total > 0 && sum > total) }'
}

# The bytes a budget value stands for (K and M as kvqpack takes them).
bytes_of() {
  case $1 in
    *K) echo $((${1%K} * 1024)) ;;
    *M) echo $((${1%M} * 1048576)) ;;
    *) echo "$1" ;;
  esac
}

echo "| sequence | budget | best single tolerance that fits | its mean PSNR | budgeted mean PSNR | gain |"
echo "|---|---|---|---:|---:|---:|"
status=0
for name in moving pan clip; do
  for budget in "${budgets[@]}"; do
    slug=$(tr -c 'a-z0-9' '_' <<<"$name$budget")
    dir="$work/$slug"
    # shellcheck disable=SC2086
    pack "$name" "$dir/budget" $budget
    budgeted=$(mean_psnr "$work/${name}%04d.s12" "$dir/budget/${name}%04d_.s12")
    bytes=0 total=0
    [[ $budget == --budget-bytes* ]] && bytes=$(bytes_of "${budget#--budget-bytes }")
    [[ $budget == --total-bytes* ]] && total=$(bytes_of "${budget#--total-bytes }")
    best="" best_psnr=""
    for t in $tolerances; do
      mkdir -p "$dir/try"
      "$bin/kvqpack" -q -t "$t" -o "$dir/try" --report "$dir/t$t.csv" "$work/${name}0000.s12"
      if fits "$dir/budget/report.csv" "$dir/t$t.csv" "$bytes" "$total"; then
        pack "$name" "$dir/t$t" -t "$t"
        psnr=$(mean_psnr "$work/${name}%04d.s12" "$dir/t$t/${name}%04d_.s12")
        if [ -z "$best" ] || awk "BEGIN { exit !($psnr > $best_psnr) }"; then
          best=$t best_psnr=$psnr
        fi
      fi
    done
    if [ -z "$best" ]; then
      # The first frame the budgeted stream shows, held for the whole clip.
      mkdir -p "$dir/held"
      count=$(find "$work" -maxdepth 1 -name "${name}[0-9][0-9][0-9][0-9].s12" | wc -l)
      for ((k = 0; k < count; k++)); do
        cp "$dir/budget/${name}0000_.s12" "$dir/held/$(printf '%s%04d_.s12' "$name" "$k")"
      done
      best_label="none: the first frame held"
      best_psnr=$(mean_psnr "$work/${name}%04d.s12" "$dir/held/${name}%04d_.s12")
    elif [ "$best" = 0 ]; then
      best_label="tolerance 0 (the budget does not bind)"
    else
      best_label="tolerance $best"
    fi
    gain=$(awk "BEGIN { printf \"%+.2f\", $budgeted - $best_psnr }")
    if [ "$best" != 0 ] && awk "BEGIN { exit !($budgeted - $best_psnr < 1) }"; then status=1; fi
    echo "| $name | \`$budget\` | $best_label | $best_psnr dB | $budgeted dB | $gain dB |"
  done
done
exit $status
