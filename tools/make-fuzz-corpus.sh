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
mkdir -p "$corpus"/{transcode,decode,transcode_sequence,decode_sequence,compress,search,png_import,raw_frames,rom}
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
# The compressor's inputs (the round trip reads these too): a tolerance, then
# one record of tile edits per frame (tests/fuzz/compressor_input.h), their
# bytes taken from the generated frames.
edit() {  # tile kind
  printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) | ($2 << 6))))"
}
bytes() {  # file offset count
  head -c $(($2 + $3)) "$1" | tail -c "$3"
}
frame_edits() {  # output, then "tile kind source offset" per edit (source "-" for a move: offset is the tile)
  local out=$1
  shift
  : >"$out"
  while [ $# -gt 0 ]; do
    edit "$1" "$2" >>"$out"
    case $2 in
      1) bytes "$work/$3" "$4" 4 >>"$out" ;;
      3) edit "$4" 0 >>"$out" ;;
      *) bytes "$work/$3" "$4" 64 >>"$out" ;;
    esac
    shift 4
  done
}
frame_edits "$work/e0" 0 0 moving0000.s12 7 33 0 moving0000.s12 20000 400 0 still0000.s12 30007
frame_edits "$work/e1" 33 2 noise0000.s12 1000 400 1 still0000.s12 9000 767 0 flashes0001.s12 100
frame_edits "$work/e2" 401 3 - 400 0 2 moving0001.s12 500
{ tolerance 8; record "$work/e0"; record "$work/e1"; record "$work/e2"; } >"$corpus/compress/moving"
frame_edits "$work/f0" 5 1 still0000.s12 4000 6 1 flashes0001.s12 4000 7 1 black0000.s12 7
frame_edits "$work/f1" 5 2 still0000.s12 4100 6 0 still0000.s12 4200 7 2 noise0000.s12 7
{ tolerance 0; record "$work/f0"; record "$work/f1"; } >"$corpus/compress/flat"
args=()
for t in $(seq 0 23 736); do args+=("$t" 0 noise0000.s12 $((t * 61 + 7))); done
frame_edits "$work/n0" "${args[@]}"
args=()
for t in $(seq 0 23 736); do args+=("$t" 2 noise0000.s12 $((t * 67 + 9))); done
frame_edits "$work/n1" "${args[@]}"
{ tolerance -8; record "$work/n0"; record "$work/n1"; } >"$corpus/compress/noise"
{ tolerance 32767; record "$work/e0"; record "$work/f1"; } >"$corpus/compress/loosest"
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
# The ROM packer's inputs: flags, size limit, rate, then frame lengths.
rom_seed() {  # name flags size rate count length
  { printf "\\x$(printf %02x "$2")\\x$(printf %02x "$3")\\x$(printf %02x "$4")"
    for _ in $(seq "$5"); do printf "\\x$(printf %02x $(($6 & 255)))\\x$(printf %02x $(($6 >> 8)))"; done
  } >"$corpus/rom/$1"
}
rom_seed few 0 0 0 3 1000
rom_seed many_small 1 7 2 300 200
rom_seed across_banks 0 3 5 20 3000
rom_seed over_the_limit 1 1 1 10 20000
rom_seed too_long 0 7 0 1 48900
# The player's inputs: a flag byte (1: KVQ records), then the frames as the
# sequence harnesses take them.
mkdir -p "$corpus/player"
{ byte 0; cat "$corpus/decode_sequence/moving"; } >"$corpus/player/zrt_moving"
{ byte 0; cat "$corpus/decode_sequence/still"; } >"$corpus/player/zrt_still"
{ byte 1; cat "$corpus/transcode_sequence/flashes"; } >"$corpus/player/kvq_flashes"
{ byte 1; cat "$corpus/transcode_sequence/still"; } >"$corpus/player/kvq_still"
du -sh "$corpus"/*
