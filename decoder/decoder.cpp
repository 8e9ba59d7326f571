/*
 * Rebuilds one image from a bit stream, tile by tile, in the order the stream holds them. Each
 * tile is either copied from the reference or read as chroma runs followed by one luma run, and a
 * differential run has the reference added back. ReadRun is the common path: it reads a run's
 * fields and leaves the samples in samples_, which the caller must use before the next run
 * overwrites them. Decoder holds the frames and changes its reference only when told to.
 */
#include "decoder/decoder.h"

#include <algorithm>
#include <array>

#include "decoder/byte_tables.h"
#include "format/zrt_format.h"

namespace kvq {

namespace {

// Sized for the widest codes and the longest run, so code_bytes_ fits whatever a run selects.
constexpr int kMaxCodeBytes = zrt::CodeBytes(k16CodeQuantizer, zrt::kLumaSlots);

// Holds the two images by reference, so both must outlive it. The reader's position carries on
// from tile to tile, so tiles must be decoded in stream order.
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
      // Samples are centred on 128 with two levels to a chroma step. A difference of 2 arrives as
      // 132; adding 6 for reference chroma 3 gives 138, which is chroma 5.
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
    for (int k = 0; k < kLumaSamples; ++k) {
      const std::size_t at = kSerpentineOffset[k];
      // With sample 130 and reference byte 0xA5, v is 130 + 40 = 170. That leaves 42 above the
      // offset, halved to luma 21 and stored as 168 plus the chroma bits.
      const int v = samples_[k] + (differential ? 2 * (ref[at] >> 3) : 0);
      const int level = std::clamp(v - kLumaOffset, 0, kLumaClampHigh);
      out[at] = static_cast<std::uint8_t>((level / 2) * 8 + (out[at] & 7));
    }
  }

  // The rest of a run after its start field: samples_[0 .. slot_count - 1].
  void ReadRun(std::uint8_t start, int slot_count) {
    samples_[0] = start;
    if (reader_.ReadFlags(1) == 1) {  // flat
      // A flat run has no further fields, so the reader already stands at the next item.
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
    const std::span<std::uint8_t> slots(slots_.data(), slot_count);
    zrt::UnpackSlots(code_bytes, format.code_bits, slots);

    // The start field gives the first sample, so a run needs one code fewer than it has slots. The
    // spare last slot helps to form the start state.
    const int start_state = zrt::StartState(format, high, slots[slot_count - 1]);
    const ByteTable& table = ByteTableOf(format.kind);
    // The state is passed as a table offset with one entry per code: state 3 of a 4-code quantizer
    // starts at 12. Output begins at samples_[1], behind the start sample.
    RunDecoder(std::span<std::uint8_t>(samples_).subspan(1), slots, table.delta, table.next, start,
               start_state * table.codes, slot_count - 1);
  }

  ZrtReader reader_;
  const FrameImage& reference_;
  FrameImage& output_;
  std::array<std::uint8_t, zrt::kLumaSlots> samples_{};
  std::array<std::uint8_t, zrt::kLumaSlots> slots_{};
  std::array<std::uint8_t, kMaxCodeBytes> code_bytes_{};
};

}  // namespace

std::size_t DecodeFrame(std::span<const std::uint8_t> stream, const FrameImage& reference,
                        FrameImage& output) {
  // The output is cleared before any tile is read, so it must not be the same image as the
  // reference.
  output.Clear();
  std::copy(kS12Header.begin(), kS12Header.end(), output.bytes.begin());
  FrameDecoder decoder(stream, reference, output);
  for (int index = 0; index < kTileCount; ++index) decoder.DecodeTile(Tile::FromIndex(index));
  return decoder.position();
}

std::span<const std::uint8_t> Decoder::Decode(std::span<const std::uint8_t> stream) {
  // Leaves reference_ untouched, so decoding the same stream again gives the same image until
  // KeepOutput is called.
  read_position_ = DecodeFrame(stream, reference_, output_);
  return std::span<const std::uint8_t>(output_.bytes).first(kS12FileSize);
}

}  // namespace kvq
