/*
 * Decodes a KVQ stream into a frame image, tile after tile in index order. One Reader's bit
 * position runs through the whole frame: DecodeKvqFrame reads a tile's flags and start values,
 * ReadRun turns the codes that follow into samples, and differential parts add twice the reference
 * sample. The reads follow the stream's layout, so their order must not change.
 */
#include "tests/support/kvq_reader.h"

#include "compress/code_search.h"
#include "format/kvq_format.h"

namespace kvq::testing {

namespace {

struct Reader {
  std::span<const std::uint8_t> stream;
  std::size_t bit = 0;

  // Takes bits from the top of each byte downwards, the first one read being the most significant:
  // from 53h, Read(3) gives 010b = 2. Past the end it yields zeros, but the position still
  // advances.
  int Read(int n) {
    int v = 0;
    for (int i = 0; i < n; ++i, ++bit) {
      const std::size_t byte = bit / 8;
      const int b = byte < stream.size() ? (stream[byte] >> (7 - bit % 8)) & 1 : 0;
      v = v * 2 + b;
    }
    return v;
  }
};

// Integer parts of the n + 1 samples of one run, given its start value.
std::vector<int> ReadRun(Reader& in, std::int32_t start, int n, int* width = nullptr) {
  // Filled with the start value, so a run whose first bit is 1 is flat and needs no more reads.
  std::vector<std::int32_t> values(static_cast<std::size_t>(n), start);
  int w = 0;
  if (in.Read(1) == 0) {
    const QuantizerFormat& quantizer = ReadSelector([&in] { return in.Read(1); });
    const int state = in.Read(quantizer.state_bits);
    std::vector<std::uint8_t> codes(static_cast<std::size_t>(n));
    for (auto& c : codes) c = static_cast<std::uint8_t>(in.Read(quantizer.code_bits));
    ReconstructRun(StepTableOf(quantizer.kind), codes, start, state, values);
    w = quantizer.code_bits;
  }
  if (width != nullptr) *width = w;
  // The low eight bits are a fraction and are dropped. The integer part is kept modulo 256, so -1
  // comes out as 255.
  std::vector<int> parts{(start >> 8) & 0xFF};
  for (auto v : values) parts.push_back((v >> 8) & 0xFF);
  return parts;
}

}  // namespace

KvqFrameInfo DecodeKvqFrame(std::span<const std::uint8_t> stream, const FrameImage& reference,
                            FrameImage& out) {
  out.Clear();
  Reader in{stream};
  KvqFrameInfo info;
  for (int index = 0; index < kTileCount; ++index) {
    const Tile tile = Tile::FromIndex(index);
    KvqTileInfo t;
    const std::size_t first_bit = in.bit;
    t.unchanged = in.Read(1) == 1;
    if (t.unchanged) {
      CopyTile(out, reference, tile);
    } else {
      t.chroma_differential = in.Read(1) == 1;
      for (int m = 0; m < kChromaColumns; ++m) {
        const std::int32_t start = t.chroma_differential ? ChromaDifferentialStart(in.Read(7))
                                                         : ChromaAbsoluteStart(in.Read(6));
        const std::vector<int> r = ReadRun(in, start, 7);
        for (int row = 0; row < 8; ++row) {
          const int v = r[static_cast<std::size_t>(row)] +
                        (t.chroma_differential ? 2 * GetChroma(reference, tile, m, row) : 0);
          PutChroma(out, tile, m, row, v);
        }
      }
      t.luma_differential = in.Read(1) == 1;
      const std::int32_t start =
          t.luma_differential ? LumaDifferentialStart(in.Read(6)) : LumaAbsoluteStart(in.Read(5));
      const std::vector<int> r = ReadRun(in, start, 63, &t.luma_width);
      for (int k = 0; k < kLumaSamples; ++k) {
        const int v = r[static_cast<std::size_t>(k)] +
                      (t.luma_differential ? 2 * GetLuma(reference, tile, k) : 0);
        PutLuma(out, tile, k, v);
      }
    }
    // Counts the unchanged bit too, so the tiles' sizes add up to the frame's.
    t.bits = in.bit - first_bit;
    info.tiles.push_back(t);
  }
  info.bits = in.bit;
  return info;
}

}  // namespace kvq::testing
