#!/usr/bin/env bash
# Generates a short sample sequence and runs the whole tool chain on it:
# S12 images -> kvqpack -> KVQ -> kvq2zrt -> ZRT -> zrt2yjk -> "_.s12" images.
set -euo pipefail
build=${1:-build/release}
out=examples/out
rm -rf "$out"
mkdir -p "$out"

echo "== generating 12 frames of moving shapes in $out/"
"$build/tools/s12gen" --scene moving --frames 12 "$out/demo"

echo "== kvqpack (tolerance 8)"
"$build/app/kvqpack" --tolerance 8 "$out/demo0000.s12"
echo "== kvq2zrt"
"$build/app/kvq2zrt" "$out/demo0000.kvq"
echo "== zrt2yjk"
"$build/app/zrt2yjk" "$out/demo0000.zrt"

echo "== decoded images: $out/demo0000_.s12 .. $out/demo0011_.s12"
