#include <algorithm>
#include <cstring>

#include "compressor/compressor.h"

namespace kvq {

Compressor::Compressor(int tolerance) : runs_(tolerance), tiles_(frames_, writer_, runs_) {}

std::span<const std::uint8_t> Compressor::CompressFrame(
    std::span<const std::uint8_t> s12_with_fill) {
  // A short file reads as if it went on with zero bytes.
  const std::size_t available = std::min(s12_with_fill.size(), kFrameImageSize);
  frames_.source.Clear();
  std::memcpy(frames_.source.bytes.data(), s12_with_fill.data(), available);
  frames_.current.CopyFrom(frames_.source);

  writer_.Reset();
  for (int index = 0; index < kTileCount; ++index) tiles_.CodeTile(Tile::FromIndex(index));
  writer_.PadToByte();
  return writer_.output();
}

}  // namespace kvq
