#include "compress/compressor.h"

#include <algorithm>
#include <cstring>

namespace kvq {

Compressor::Compressor(int tolerance, CompressorOptions options)
    : pool_(ResolveThreadCount(options.threads)) {
  // The straightforward search stays as plain as it is: it is what the fast
  // one is measured and tested against.
  if (options.method == CodeSearch::Method::kFast) {
    memos_ = std::make_unique<MappedArray<TileMemo>>(kTileCount);
  }
  for (int i = 0; i < pool_.size(); ++i) {
    workers_.push_back(std::make_unique<TileWorker>(frames_, tolerance, options.method));
  }
}

void Compressor::set_tolerance(int tolerance) {
  for (const auto& worker : workers_) worker->runs.set_tolerance(tolerance);
}

std::span<const std::uint8_t> Compressor::CompressFrame(
    std::span<const std::uint8_t> s12_with_fill) {
  // A short file reads as if it went on with zero bytes.
  const std::size_t available = std::min(s12_with_fill.size(), kFrameImageSize);
  frames_.source.Clear();
  std::memcpy(frames_.source.bytes.data(), s12_with_fill.data(), available);
  frames_.current.CopyFrom(frames_.source);

  pool_.Run(kTileCount, [this](int worker, int index) {
    TileBitWriter& bits = tile_bits_[static_cast<std::size_t>(index)];
    bits.Reset();
    TileMemo* memo = memos_ ? &(*memos_)[static_cast<std::size_t>(index)] : nullptr;
    workers_[static_cast<std::size_t>(worker)]->tiles.CodeTile(Tile::FromIndex(index), bits, memo);
  });
  writer_.Reset();
  for (const TileBitWriter& bits : tile_bits_) writer_.Append(bits);
  writer_.PadToByte();
  return writer_.output();
}

}  // namespace kvq
