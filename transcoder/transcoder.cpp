/*
 * Rewrites a KVQ frame as ZRT field by field, without decoding a sample. Flags go to the writer as
 * they are read, while a run's codes wait in slots_ until the StartState has been split. Nothing
 * marks where a field begins, so each step must read exactly its own bits or the rest of the frame
 * is misread.
 */
#include "transcoder/transcoder.h"

#include "common/frame_image.h"

namespace kvq {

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

// slots_ needs room for n + 1 entries: the n codes and the StartState's low bits.
void Transcoder::TranscodeSampleRun(int start_width, int n) {
  MoveFlags(start_width);
  if (MoveFlags(1) == 1) return;  // flat
  // Reading the selector through MoveFlags copies its bits to the output as they are consumed.
  const QuantizerFormat& quantizer = ReadSelector([this] { return MoveFlags(1); });

  // KVQ order: StartState, then the codes; ZRT puts the StartState's high bits
  // among the flags and its low bits in the last slot.
  const std::uint32_t start_state = reader_.ReadBits(quantizer.state_bits);
  for (int e = 0; e < n; ++e) {
    slots_[e] = static_cast<std::uint8_t>(reader_.ReadBits(quantizer.code_bits));
  }
  const int flag_bits = zrt::StateFlagBits(quantizer);
  if (flag_bits > 0) writer_.PutFlags(zrt::StateFlags(quantizer, start_state), flag_bits);
  slots_[n] = zrt::StateSlot(quantizer, start_state);
  writer_.PutCodes(std::span<const std::uint8_t>(slots_.data(), n + 1), quantizer.code_bits);
}

}  // namespace kvq
