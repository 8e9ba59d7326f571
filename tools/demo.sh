#!/usr/bin/env bash
# Runs the whole tool chain on the sample clip (examples/testsrc2, 100 PNG frames):
#   PNG frames -> s12tool import -> S12 -> kvqpack -> KVQ -> kvq2zrt -> ZRT
#   -> zrt2yjk -> "_.s12" -> s12tool compare (against the imported frames and
#   the PNG sources) and s12tool sheet of the decoded frames; then kvqrom packs
#   the ZRT frames into the MegaROM examples/out/clip.rom and, where openMSX is
#   installed, plays it headless and keeps the screen after the last frame as
#   examples/out/rom-screen.png.
# Usage: tools/demo.sh [BUILD_DIR] [TOLERANCE...]
# The chain runs at the default tolerance 8; given tolerances, the script also
# prints doc/benchmarks.md's table of size and PSNR for each (make demo-table).
set -euo pipefail
build=${1:-build/release}
shift || true
tolerances=("$@")
clip=examples/testsrc2
out=examples/out
tool="$build/bin/s12tool"
rm -rf "$out"
mkdir -p "$out"

frames=$(ls "$clip"/*.png | wc -l)
echo "== s12tool import: $frames PNG frames of $clip/ -> $out/clip0000.s12 .."
"$tool" import "$clip/%04d.png" "$out/clip"

# The chain at one tolerance; sets kvq_bytes, psnr_chain and psnr_source.
run_chain() {
  local tolerance=$1 quiet=$2
  rm -f "$out"/clip*.kvq "$out"/clip*.zrt "$out"/clip*_.s12
  "$build/bin/kvqpack" $quiet --tolerance "$tolerance" "$out/clip0000.s12"
  "$build/bin/kvq2zrt" $quiet "$out/clip0000.kvq"
  "$build/bin/zrt2yjk" $quiet "$out/clip0000.zrt"
  kvq_bytes=$(cat "$out"/clip*.kvq | wc -c)
  psnr_chain=$("$tool" compare --csv "$out/clip%04d.s12" "$out/clip%04d_.s12" | awk -F, '$1 == "all" {print $2}')
  psnr_source=$("$tool" compare --csv "$clip/%04d.png" "$out/clip%04d_.s12" | awk -F, '$1 == "all" {print $2}')
}

tolerance=8
echo "== kvqpack --tolerance $tolerance, kvq2zrt, zrt2yjk"
run_chain "$tolerance" ""
echo "== s12tool compare: decoded frames against the imported ones"
"$tool" compare "$out/clip%04d.s12" "$out/clip%04d_.s12" | tail -n 1
echo "== s12tool sheet: every 10th decoded frame -> $out/sheet.png"
"$tool" sheet --every 10 --columns 5 "$out/clip%04d_.s12" "$out/sheet.png"

s12_bytes=$(cat "$out"/clip[0-9][0-9][0-9][0-9].s12 | wc -c)
{
  echo "sample clip: $frames frames of 256x192 ($clip)"
  echo "tolerance $tolerance: S12 $s12_bytes bytes -> KVQ $kvq_bytes bytes" \
    "($((kvq_bytes / frames)) per frame), ratio $(awk "BEGIN {printf \"%.2f\", $s12_bytes / $kvq_bytes}"):1"
  echo "PSNR decoded vs imported S12: $psnr_chain dB; decoded vs PNG sources: $psnr_source dB"
} | tee "$out/report.txt"

# The clip runs at 25 frames per second; a frame that takes longer to decode
# shows at the next blank, and the frames after it keep their time.
clip_fps=25
echo "== kvqrom --fps $clip_fps: $out/clip0000.zrt .. -> $out/clip.rom"
"$build/bin/kvqrom" --fps "$clip_fps" "$out/clip0000.zrt" "$out/clip.rom"
if command -v openmsx >/dev/null 2>&1; then
  echo "== openMSX (C-BIOS MSX2+, headless) plays $out/clip.rom -> $out/rom-screen.png"
  KVQ_ROM_TEST_OUT="$out" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    openmsx -machine C-BIOS_MSX2+ -carta "$out/clip.rom" -romtype ASCII16 \
    -script tests/openmsx/play_rom.tcl >"$out/openmsx.log" 2>&1
  mv "$out/screen.png" "$out/rom-screen.png"
  rm -f "$out/vram.bin"
else
  echo "== openmsx is not installed: run $out/clip.rom with" \
    "openmsx -machine C-BIOS_MSX2+ -carta $out/clip.rom -romtype ASCII16"
fi

if [ ${#tolerances[@]} -gt 0 ]; then
  echo
  echo "| tolerance | KVQ bytes per frame | ratio | PSNR vs imported S12 (dB) | PSNR vs PNG sources (dB) |"
  echo "|---:|---:|---:|---:|---:|"
  for tolerance in "${tolerances[@]}"; do
    run_chain "$tolerance" -q
    echo "| $tolerance | $((kvq_bytes / frames)) | $(awk "BEGIN {printf \"%.2f\", $s12_bytes / $kvq_bytes}"):1 | $psnr_chain | $psnr_source |"
  done | tee -a "$out/report.txt"
fi
