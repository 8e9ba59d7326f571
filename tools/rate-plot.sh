#!/usr/bin/env bash
# The sample clip (examples/testsrc2) packed at one tolerance and under a
# frame-rate budget, each with kvqpack --report, and the plot of both
# (tools/rate-plot.gp, gnuplot): examples/rate-psnr.png, which the README shows.
# Usage: tools/rate-plot.sh [BUILD_DIR] [FPS] [HZ] [TOLERANCE]
set -euo pipefail
build=${1:-build/release}
fps=${2:-4}
hz=${3:-50}
tolerance=${4:-8}
out=examples/out/rate
rm -rf "$out"
mkdir -p "$out/uniform" "$out/budget"
"$build/bin/s12tool" -q import examples/testsrc2/%04d.png "$out/clip"
"$build/bin/kvqpack" -q -t "$tolerance" -o "$out/uniform" --report "$out/uniform.csv" \
  "$out/clip0000.s12"
"$build/bin/kvqpack" -q --fps "$fps" --hz "$hz" -o "$out/budget" --report "$out/budget.csv" \
  "$out/clip0000.s12"
gnuplot -e "uniform='$out/uniform.csv'; budget='$out/budget.csv'; \
label_uniform='tolerance $tolerance'; label_budget='--fps $fps --hz $hz'; \
out='examples/rate-psnr.png'" tools/rate-plot.gp
mean() { awk -F, 'NR > 2 { s += $8; n++ } END { printf "%.2f", s / n }' "$1"; }
echo "mean PSNR over frames 1..last: tolerance $tolerance $(mean "$out/uniform.csv") dB," \
  "--fps $fps --hz $hz $(mean "$out/budget.csv") dB -> examples/rate-psnr.png"
