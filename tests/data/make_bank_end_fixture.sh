#!/usr/bin/env bash
# Writes bank_end/frame0000.zrt .. frame0005.zrt with the chain's programs of the
# build tree given (make_bank_end_fixture.sh build/release): a smooth picture,
# then five frames in which only the tiles of column 31 that end a 16 KB bank
# of VRAM (tile rows 7, 15 and 23: their last byte is at 3FFFh, 7FFFh, BFFFh)
# and their left neighbours grow a little brighter, which the chain codes as
# differential tiles at tolerance 0. Reading such a tile's reference carries
# the VDP's address counter into R#14.
set -euo pipefail
build=$(realpath "$1")
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 - "$tmp" <<'PY'
import sys
out = sys.argv[1]
header = bytes([0xFE, 0x00, 0x00, 0xFF, 0xBF, 0x00, 0x00])
bank_end_tiles = {(30, 7), (31, 7), (30, 15), (31, 15), (30, 23), (31, 23)}
for frame in range(6):
    rows = bytearray()
    for y in range(192):
        for x in range(256):
            level = (x // 10 + y // 8) % 24 + 2
            if frame and (x // 8, y // 8) in bank_end_tiles:
                level += frame
            # Y in bits 7..3; the low bits of each group of four make a
            # gentle, constant chroma (K = 3, J = -2).
            chroma = [3, 0, 6, 7][x % 4]
            rows.append((level << 3) | chroma)
    with open(f"{out}/bank_end{frame:04d}.s12", "wb") as f:
        f.write(header + rows)
PY
"$build/bin/kvqpack" -q -t 0 "$tmp/bank_end0000.s12"
"$build/bin/kvq2zrt" -q "$tmp/bank_end0000.kvq"
for f in "$tmp"/bank_end000?.zrt; do cp "$f" "bank_end/frame${f: -8}"; done
