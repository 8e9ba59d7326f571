#!/usr/bin/env bash
# Writes the fuzz harnesses' seed inputs (tests/fuzz/corpus/) with the project's
# own tools: s12gen frames, their KVQ from kvqpack and ZRT from kvq2zrt, the
# frames as s12tool exports them (PNG, and as raw rgb24 through ImageMagick),
# and the small PNG fixtures of every colour type from tests/data.
# Usage: tools/make-fuzz-corpus.sh [BUILD_DIR]   (a build with the programs)
set -euo pipefail
build=${1:-build/release}
corpus=tests/fuzz/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One record of a multi-frame input: 2-byte little-endian length, then the file.
record() {
  local n
  n=$(stat -c %s "$1")
  printf "\\x$(printf %02x $((n & 255)))\\x$(printf %02x $((n >> 8)))"
  cat "$1"
}
# A 2-byte little-endian signed tolerance.
tolerance() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }

chain() {  # scene frames tolerance
  "$build/tools/s12gen" --scene "$1" --frames "$2" "$work/$1"
  "$build/bin/kvqpack" -q -t "$3" "$work/${1}0000.s12"
  "$build/bin/kvq2zrt" -q "$work/${1}0000.kvq"
}
chain moving 3 8
chain flashes 2 0
chain black 1 8
chain still 2 40
chain noise 1 8

rm -rf "$corpus"
mkdir -p "$corpus"/{transcode,decode,transcode_sequence,decode_sequence,compress,search,png_import,raw_frames}
for f in moving0000 moving0001 flashes0001 black0000 still0001 noise0000; do
  cp "$work/$f.kvq" "$corpus/transcode/$f"
  cp "$work/$f.zrt" "$corpus/decode/$f"
done
for ext in kvq zrt; do
  dir=$corpus/$([ $ext = kvq ] && echo transcode || echo decode)_sequence
  { for i in 0 1 2; do record "$work/moving000$i.$ext"; done; } >"$dir/moving"
  { for i in 0 1; do record "$work/flashes000$i.$ext"; done; } >"$dir/flashes"
  { record "$work/still0000.$ext"; record "$work/still0001.$ext"; } >"$dir/still"
done
# The compressor's inputs: a tolerance, then S12 files (the round trip reads these too).
{ tolerance 8; record "$work/moving0000.s12"; record "$work/moving0001.s12"; } >"$corpus/compress/moving"
{ tolerance 0; record "$work/flashes0000.s12"; record "$work/flashes0001.s12"; } >"$corpus/compress/flashes"
{ tolerance -8; record "$work/black0000.s12"; } >"$corpus/compress/black"
{ tolerance 40; head -c 20000 "$work/still0000.s12" >"$work/short.s12"; record "$work/short.s12"; } \
  >"$corpus/compress/short"
# The search's inputs: the tolerance + 8, flags (1 differential, 2 luma), the
# start value's integer part, then the samples'.
byte() { printf "\\x$(printf %02x "$1")"; }
search_seed() {  # name tolerance flags start samples...
  local name=$1 t=$2
  shift 2
  { tolerance $((t + 8)); for v in "$@"; do byte "$v"; done; } >"$corpus/search/$name"
}
search_seed chroma_smooth 8 0 128 130 133 135 134 131 128 126
search_seed chroma_differential_exact 2 1 128 128 129 128 127 128 128 129
search_seed luma_ramp 8 2 128 130 132 134 136 138 140 142 144 146 148 150 152 154 156 158 160
search_seed luma_wraps 400 3 250 4 252 0 255 1 3 250 2
search_seed luma_noise 0 2 150 171 140 188 133 160 129 177 149 190 131 158 180 136 166 143
search_seed negative -8 0 100 101 100 99 100
# The import's inputs: exported frames (the noise frame would only be slow)
# and the fixtures, which alone have the other colour types and interlacing.
for f in black0000 still0000 moving0001; do
  "$build/bin/s12tool" -q export "$work/$f.s12" "$corpus/png_import/$f.png"
done
for f in grey8 grey16 palette rgb16 rgba8 interlaced one_pixel too_wide; do
  cp "tests/data/$f.png" "$corpus/png_import/$f.png"
done
# Raw streams: one whole frame and a piece of the next; a piece alone.
convert "$corpus/png_import/moving0001.png" "rgb:$work/moving.rgb"
convert "$corpus/png_import/still0000.png" "rgb:$work/still.rgb"
{ cat "$work/moving.rgb"; head -c 1000 "$work/still.rgb"; } >"$corpus/raw_frames/moving_and_a_piece"
head -c 3000 "$work/still.rgb" >"$corpus/raw_frames/piece"
du -sh "$corpus"/*
