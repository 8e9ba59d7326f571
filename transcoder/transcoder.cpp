#include "transcoder/transcoder.h"

#include "common/frame_image.h"

namespace kvq {

// The layout changes, the fields do not.
static_assert(zrt::kChromaAbsoluteStartBits == kChromaAbsoluteStartBits);
static_assert(zrt::kChromaDifferentialStartBits == kChromaDifferentialStartBits);
static_assert(zrt::kLumaAbsoluteStartBits == kLumaAbsoluteStartBits);
static_assert(zrt::kLumaDifferentialStartBits == kLumaDifferentialStartBits);
static_assert(zrt::kChromaSlots == kChromaRunLength + 1 && zrt::kLumaSlots == kLumaRunLength + 1);
static_assert(zrt::kMaxFrameBytes == kMaxFrameStreamBytes);

std::span<const std::uint8_t> Transcoder::TranscodeFrame(std::span<const std::uint8_t> kvq) {
  Begin(kvq);
  for (int tile = 0; tile < kTileCount; ++tile) TranscodeTile();
  return writer_.output();
}

void Transcoder::Begin(std::span<const std::uint8_t> kvq) {
  reader_ = BitReader(kvq);
  writer_.Reset();
}

std::uint32_t Transcoder::MoveFlags(int width) {
  const std::uint32_t value = reader_.ReadBits(width);
  writer_.PutFlags(value, width);
  return value;
}

void Transcoder::TranscodeTile() {
  if (MoveFlags(1) == 1) return;  // unchanged
  const bool chroma_differential = MoveFlags(1) == 1;
  const int chroma_start =
      chroma_differential ? kChromaDifferentialStartBits : kChromaAbsoluteStartBits;
  for (int column = 0; column < kChromaColumns; ++column) {
    TranscodeSampleRun(chroma_start, kChromaRunLength);
  }
  const bool luma_differential = MoveFlags(1) == 1;
  TranscodeSampleRun(luma_differential ? kLumaDifferentialStartBits : kLumaAbsoluteStartBits,
                     kLumaRunLength);
}

void Transcoder::TranscodeSampleRun(int start_width, int n) {
  MoveFlags(start_width);
  if (MoveFlags(1) == 1) return;  // flat
  const zrt::QuantizerLayout* layout = &zrt::k4Code;
  if (MoveFlags(1) == 1) layout = MoveFlags(1) == 1 ? &zrt::k16Code : &zrt::k2Code;

  // KVQ order: StartState, then the codes; ZRT puts the StartState's high bits
  // among the flags and its low bits in the last slot.
  const std::uint32_t start_state = reader_.ReadBits(layout->StateBits());
  for (int e = 0; e < n; ++e) {
    slots_[e] = static_cast<std::uint8_t>(reader_.ReadBits(layout->code_bits));
  }
  const std::uint32_t low_mask = (1u << layout->code_bits) - 1;
  if (layout->state_flag_bits > 0) {
    writer_.PutFlags(start_state >> layout->code_bits, layout->state_flag_bits);
  }
  slots_[n] = static_cast<std::uint8_t>(start_state & low_mask);
  writer_.PutCodes(std::span<const std::uint8_t>(slots_.data(), n + 1), layout->code_bits);
}

}  // namespace kvq
