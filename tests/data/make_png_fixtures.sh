#!/usr/bin/env bash
# Writes the small PNG fixtures of png_io_test with ImageMagick (an encoder
# other than ours). The 12x9 pattern is R = 20x + 10, G = 25y + 5,
# B = 200 - 9x - 10y; grey is 20x + 3y; in rgba8.png column 0 is transparent.
# too_wide.png and too_high.png claim 16385 pixels on a side.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
{
  echo "P3 12 9 255"
  for y in $(seq 0 8); do for x in $(seq 0 11); do
    echo "$((20 * x + 10)) $((25 * y + 5)) $((200 - 9 * x - 10 * y))"
  done; done
} >"$tmp/rgb.ppm"
{
  echo "P2 12 9 255"
  for y in $(seq 0 8); do for x in $(seq 0 11); do echo "$((20 * x + 3 * y))"; done; done
} >"$tmp/grey.pgm"
{
  echo "P2 12 9 255"
  for y in $(seq 0 8); do for x in $(seq 0 11); do echo "$([ "$x" -eq 0 ] && echo 0 || echo 255)"; done; done
} >"$tmp/mask.pgm"
convert "$tmp/rgb.ppm" PNG24:rgb8.png
convert "$tmp/rgb.ppm" -depth 16 PNG48:rgb16.png
convert "$tmp/rgb.ppm" -interlace PNG PNG24:interlaced.png
convert "$tmp/rgb.ppm" PNG8:palette.png
convert "$tmp/rgb.ppm" "$tmp/mask.pgm" -alpha off -compose CopyOpacity -composite PNG32:rgba8.png
convert "$tmp/grey.pgm" -define png:color-type=0 -depth 8 grey8.png
convert "$tmp/grey.pgm" -define png:color-type=0 -define png:bit-depth=16 -depth 16 grey16.png
convert -size 1x1 'xc:rgb(200,100,50)' PNG24:one_pixel.png
# Near the most that deflate can pack into a file: 16 MB of pixels in 780 bytes.
convert -size 2048x2048 xc:black -define png:color-type=0 -define png:bit-depth=1 -interlace PNG \
  interlaced_black.png
# Headers over the side limit (ImageMagick refuses to make them): the 1x1
# picture with its IHDR size changed and the chunk's CRC made anew; and the
# interlaced picture claiming 16384x16384.
python3 - <<'PY'
import struct, zlib
png = open("one_pixel.png", "rb").read()
for name, size in (("too_wide.png", (16385, 1)), ("too_high.png", (1, 16385))):
    body = b"IHDR" + struct.pack(">II", *size) + png[24:29]
    open(name, "wb").write(png[:8] + png[8:12] + body + struct.pack(">I", zlib.crc32(body)) + png[33:])
png = open("interlaced.png", "rb").read()
body = b"IHDR" + struct.pack(">II", 16384, 16384) + png[24:29]
open("interlaced_huge.png", "wb").write(png[:12] + body + struct.pack(">I", zlib.crc32(body)) + png[33:])
PY
