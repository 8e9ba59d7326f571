#include <algorithm>
#include <cstring>

#include "compressor/compressor.h"

namespace kvq {

int ParseTolerance(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Saturate: every magnitude beyond the limit codes exactly like the limit.
    magnitude = std::min(magnitude * 10 + (text[i] - '0'), kMaxToleranceMagnitude);
  }
  return negative ? -magnitude : magnitude;
}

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

CompressStep::CompressStep() : compressor_(std::make_unique<Compressor>()) {}

void CompressStep::BeginRun(UiOperations& ui) {
  compressor_->set_tolerance(ParseTolerance(ui.ToleranceText()));
  compressor_->ClearReference();
}

std::span<const std::uint8_t> CompressStep::ConvertFrame(std::span<const std::uint8_t> buffer,
                                                         std::uint32_t /*length*/) {
  return compressor_->CompressFrame(buffer);
}

}  // namespace kvq
