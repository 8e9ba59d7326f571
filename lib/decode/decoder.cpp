#include "decode/decoder.h"

#include <algorithm>
#include <array>

#include "format/byte_tables.h"
#include "format/zrt_format.h"

namespace kvq {

namespace {

constexpr int kMaxCodeBytes = zrt::CodeBytes(k16CodeQuantizer, zrt::kLumaSlots);

// The Y bits of a pixel byte for a luma value v (before the 3 chroma bits):
// clamp(v - 128, 0, 63) / 2 in bits 3..7. A differential value reaches up to
// 255 + 2 * 31.
constexpr int kLumaValues = 256 + 2 * 31;
constexpr std::array<std::uint8_t, kLumaValues> kLumaBits = [] {
  std::array<std::uint8_t, kLumaValues> bits{};
  for (int v = 0; v < kLumaValues; ++v) {
    bits[v] = MakePixel(std::clamp(v - kLumaOffset, 0, kLumaClampHigh) / 2, 0);
  }
  return bits;
}();

// Rebuilds count values after `start` from code bytes holding slots of
// kWidth bits, first bit highest: the slots are taken out of their bytes and
// the byte tables walked in one loop; the width known at compile time lets
// each byte be taken apart in place.
template <int kWidth>
void DecodeSlots(const std::uint8_t* code_bytes, std::uint8_t* output, const std::uint8_t* delta,
                 const std::uint8_t* next, std::uint8_t start, int index, int count) {
  constexpr int kPerByte = 8 / kWidth;
  constexpr unsigned kMask = (1u << kWidth) - 1;
  std::uint8_t value = start;
  int i = 0;
  for (; i + kPerByte <= count; i += kPerByte) {
    const unsigned byte = code_bytes[i / kPerByte];
    for (int j = 0; j < kPerByte; ++j) {
      index += static_cast<int>((byte >> (kWidth * (kPerByte - 1 - j))) & kMask);
      value = static_cast<std::uint8_t>(value + delta[index]);
      index = next[index];
      output[i + j] = value;
    }
  }
  if (i == count) return;
  const unsigned byte = code_bytes[i / kPerByte];
  for (int j = 0; i + j < count; ++j) {
    index += static_cast<int>((byte >> (kWidth * (kPerByte - 1 - j))) & kMask);
    value = static_cast<std::uint8_t>(value + delta[index]);
    index = next[index];
    output[i + j] = value;
  }
}

class FrameDecoder {
 public:
  FrameDecoder(std::span<const std::uint8_t> stream, const FrameImage& reference,
               FrameImage& output)
      : reader_(stream), reference_(reference), output_(output) {}

  void DecodeTile(Tile tile) {
    if (reader_.ReadFlags(1) == 1) {
      CopyTile(output_, reference_, tile);
      return;
    }
    // Chroma first: PutChroma clears the Y bits that the luma then sets.
    const bool chroma_differential = reader_.ReadFlags(1) == 1;
    for (int m = 0; m < kChromaColumns; ++m) DecodeChromaColumn(tile, m, chroma_differential);
    const bool luma_differential = reader_.ReadFlags(1) == 1;
    DecodeLuma(tile, luma_differential);
  }

  std::size_t position() const { return reader_.position(); }

 private:
  void DecodeChromaColumn(Tile tile, int m, bool differential) {
    const std::uint8_t start =
        differential
            ? zrt::StartByte(
                  ChromaDifferentialStart(reader_.ReadFlags(kChromaDifferentialStartBits)))
            : zrt::StartByte(ChromaAbsoluteStart(reader_.ReadFlags(kChromaAbsoluteStartBits)));
    ReadRun(start, zrt::kChromaSlots);
    for (int r = 0; r < kChromaSamples; ++r) {
      const int reference = differential ? 2 * GetChroma(reference_, tile, m, r) : 0;
      PutChroma(output_, tile, m, r, samples_[r] + reference);
    }
  }

  void DecodeLuma(Tile tile, bool differential) {
    const std::uint8_t start =
        differential
            ? zrt::StartByte(LumaDifferentialStart(reader_.ReadFlags(kLumaDifferentialStartBits)))
            : zrt::StartByte(LumaAbsoluteStart(reader_.ReadFlags(kLumaAbsoluteStartBits)));
    ReadRun(start, zrt::kLumaSlots);
    // PutLuma's rule on bytes at hand: Y = clamp(v - 128, 0, 63) / 2, chroma bits kept.
    std::uint8_t* out = output_.bytes.data() + TileOrigin(tile);
    const std::uint8_t* ref = reference_.bytes.data() + TileOrigin(tile);
    if (differential) {
      for (int k = 0; k < kLumaSamples; ++k) {
        const std::size_t at = kSerpentineOffset[k];
        out[at] = static_cast<std::uint8_t>(kLumaBits[samples_[k] + 2 * PixelLuma(ref[at])] |
                                            PixelChromaBits(out[at]));
      }
    } else {
      for (int k = 0; k < kLumaSamples; ++k) {
        const std::size_t at = kSerpentineOffset[k];
        out[at] = static_cast<std::uint8_t>(kLumaBits[samples_[k]] | PixelChromaBits(out[at]));
      }
    }
  }

  // The rest of a run after its start field: samples_[0 .. slot_count - 1].
  void ReadRun(std::uint8_t start, int slot_count) {
    samples_[0] = start;
    if (reader_.ReadFlags(1) == 1) {  // flat
      std::fill_n(samples_.begin() + 1, slot_count - 1, start);
      return;
    }
    const QuantizerFormat& format = ReadSelector([this] { return reader_.ReadFlags(1); });
    const int high =
        static_cast<int>(reader_.ReadFlags(zrt::StateFlagBits(format)));  // none for 16 codes

    // Only now the code bytes: any flag byte the fields above needed came first.
    const std::span<std::uint8_t> code_bytes(code_bytes_.data(),
                                             zrt::CodeBytes(format, slot_count));
    reader_.ReadCodeBytes(code_bytes);
    // The last slot holds the StartState's low bits: the low bits of the last byte.
    const int last_slot = code_bytes.back() & ((1 << format.code_bits) - 1);
    const int start_state = zrt::StartState(format, high, last_slot);
    const ByteTable& table = ByteTableOf(format.kind);
    const auto decode = format.code_bits == 1   ? DecodeSlots<1>
                        : format.code_bits == 2 ? DecodeSlots<2>
                                                : DecodeSlots<4>;
    decode(code_bytes.data(), samples_.data() + 1, table.delta.data(), table.next.data(), start,
           start_state * table.codes, slot_count - 1);
  }

  ZrtReader reader_;
  const FrameImage& reference_;
  FrameImage& output_;
  std::array<std::uint8_t, zrt::kLumaSlots> samples_{};
  std::array<std::uint8_t, kMaxCodeBytes> code_bytes_{};
};

}  // namespace

std::size_t DecodeFrame(std::span<const std::uint8_t> stream, const FrameImage& reference,
                        FrameImage& output) {
  output.Clear();
  std::copy(kS12Header.begin(), kS12Header.end(), output.bytes.begin());
  FrameDecoder decoder(stream, reference, output);
  for (int index = 0; index < kTileCount; ++index) decoder.DecodeTile(Tile::FromIndex(index));
  return decoder.position();
}

std::span<const std::uint8_t> Decoder::Decode(std::span<const std::uint8_t> stream) {
  read_position_ = DecodeFrame(stream, reference_, output_);
  return std::span<const std::uint8_t>(output_.bytes).first(kS12FileSize);
}

}  // namespace kvq
