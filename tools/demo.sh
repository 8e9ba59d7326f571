#!/usr/bin/env bash
# Generates a short sample sequence and runs the tool chain on it.
set -euo pipefail
build=${1:-build/release}
out=examples/out
rm -rf "$out"
mkdir -p "$out"
"$build/tools/s12gen" --scene moving --frames 12 "$out/demo"
for program in kvqpack kvq2zrt zrt2yjk; do
  [ -x "$build/app/$program" ] || continue
  case $program in
    kvqpack) "$build/app/kvqpack" -q "$out/demo0000.s12" ;;
    kvq2zrt) "$build/app/kvq2zrt" -q "$out/demo0000.kvq" ;;
    zrt2yjk) "$build/app/zrt2yjk" -q "$out/demo0000.zrt" ;;
  esac
done
ls -l "$out" | head -5
