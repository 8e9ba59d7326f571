#!/usr/bin/env bash
# The sample clip (examples/testsrc2) packed at one tolerance and under a
# frame-rate budget, each with kvqpack --report, and the plot of both
# (tools/rate-plot.gp, gnuplot): examples/rate-psnr.png, which the README shows.
# It also shows the first frame the budgeted stream shows held for the whole
# clip, what plays on time where no single tolerance does.
# Usage: tools/rate-plot.sh [BUILD_DIR] [FPS] [HZ] [TOLERANCE]
set -euo pipefail
build=${1:-build/release}
fps=${2:-12.5}
hz=${3:-50}
tolerance=${4:-8}
out=examples/out/rate
rm -rf "$out"
mkdir -p "$out/uniform" "$out/budget" "$out/held"
"$build/bin/s12tool" -q import examples/testsrc2/%04d.png "$out/clip"
"$build/bin/kvqpack" -q -t "$tolerance" -o "$out/uniform" --report "$out/uniform.csv" \
  "$out/clip0000.s12"
"$build/bin/kvqpack" -q --fps "$fps" --hz "$hz" -o "$out/budget" --report "$out/budget.csv" \
  "$out/clip0000.s12"
# The budgeted stream's first frame as shown, held, against every source frame.
"$build/bin/kvq2zrt" -q "$out/budget/clip0000.kvq"
"$build/bin/zrt2yjk" -q "$out/budget/clip0000.zrt"
count=$(find "$out" -maxdepth 1 -name 'clip[0-9][0-9][0-9][0-9].s12' | wc -l)
for ((k = 0; k < count; k++)); do
  cp "$out/budget/clip0000_.s12" "$out/held/$(printf 'clip%04d_.s12' "$k")"
done
"$build/bin/s12tool" compare --csv "$out/clip%04d.s12" "$out/held/clip%04d_.s12" |
  grep -v '^all' >"$out/held.csv"
gnuplot -e "uniform='$out/uniform.csv'; budget='$out/budget.csv'; held='$out/held.csv'; \
label_uniform='tolerance $tolerance'; label_budget='--fps $fps --hz $hz'; \
out='examples/rate-psnr.png'" tools/rate-plot.gp
mean() { awk -F, -v c="$2" 'NR > 2 { s += $c; n++ } END { printf "%.2f", s / n }' "$1"; }
echo "mean PSNR over frames 1..last: tolerance $tolerance $(mean "$out/uniform.csv" 8) dB," \
  "--fps $fps --hz $hz $(mean "$out/budget.csv" 8) dB," \
  "the first frame held $(mean "$out/held.csv" 2) dB -> examples/rate-psnr.png"
