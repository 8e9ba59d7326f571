#include "transcode/transcoder.h"

#include "format/frame_image.h"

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

void Transcoder::TranscodeSampleRun(int start_width, int n) {
  MoveFlags(start_width);
  if (MoveFlags(1) == 1) return;  // flat
  const QuantizerFormat& quantizer = ReadSelector([this] { return MoveFlags(1); });

  // KVQ order: StartState, then the codes; ZRT puts the StartState's high bits
  // among the flags and its low bits in the last slot. Slots are packed first
  // bit highest, as the KVQ codes run, so the codes move as a string of bits:
  // whole bytes, then the last byte's high bits beside the StartState slot.
  const std::uint32_t start_state = reader_.ReadBits(quantizer.state_bits);
  const int width = quantizer.code_bits;
  const std::size_t bytes = static_cast<std::size_t>((n + 1) * width / 8);
  const std::span<std::uint8_t> code_bytes(code_bytes_.data(), bytes);
  reader_.ReadBytes(code_bytes.first(bytes - 1));
  code_bytes[bytes - 1] = static_cast<std::uint8_t>((reader_.ReadBits(8 - width) << width) |
                                                    zrt::StateSlot(quantizer, start_state));
  const int flag_bits = zrt::StateFlagBits(quantizer);
  if (flag_bits > 0) writer_.PutFlags(zrt::StateFlags(quantizer, start_state), flag_bits);
  writer_.PutCodeBytes(code_bytes);
}

}  // namespace kvq
