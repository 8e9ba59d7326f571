// The worked examples printed in the format headers, checked byte for byte
// and value for value: the frame of frame_image.h built by the format's
// writers, its KVQ stream from the real compressor (kvq_format.h), its ZRT
// stream from the real transcoder and the picture the decoder rebuilds from
// it (zrt_format.h), and the J left run through the step table and the byte
// tables (step_table.h, byte_tables.h).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "compress/code_search.h"
#include "compress/compressor.h"
#include "decode/decoder.h"
#include "format/bit_io.h"
#include "format/byte_tables.h"
#include "format/frame_image.h"
#include "format/kvq_format.h"
#include "format/step_table.h"
#include "format/zrt_format.h"
#include "tests/support/example_frame.h"
#include "tests/support/kvq_reader.h"
#include "transcode/transcoder.h"

namespace kvq {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ExampleFrame;
using testing::ExampleKvq;
using testing::ExampleZrt;

Bytes TileRowBytes(const FrameImage& image, int row) {
  const std::uint8_t* bytes = image.TileRow(Tile{0, 0}, row);
  return Bytes(bytes, bytes + kTileSize);
}

TEST(FormatExamples, S12TileRowsAsPrinted) {
  const FrameImage image = ExampleFrame();
  EXPECT_EQ(TileOrigin(Tile{0, 0}), 7u);
  EXPECT_EQ(TileOrigin(Tile{0, 0}) + 4 * kRowBytes, 1031u);
  const Bytes rows_0_to_3{0xA3, 0xA0, 0xA2, 0xA7, 0xA3, 0xA0, 0xA2, 0xA7};
  const Bytes rows_4_to_7{0xA3, 0xA0, 0xA4, 0xA7, 0xA3, 0xA0, 0xA2, 0xA7};
  for (int row = 0; row < kTileSize; ++row)
    EXPECT_EQ(TileRowBytes(image, row), row < 4 ? rows_0_to_3 : rows_4_to_7) << "row " << row;

  // Read back through the format's readers.
  for (int row = 0; row < kTileSize; ++row) {
    EXPECT_EQ(GetChroma(image, Tile{0, 0}, 0, row), 3);
    EXPECT_EQ(GetChroma(image, Tile{0, 0}, 1, row), row < 4 ? -6 : -4);
    EXPECT_EQ(GetChroma(image, Tile{0, 0}, 2, row), 3);
    EXPECT_EQ(GetChroma(image, Tile{0, 0}, 3, row), -6);
  }
  for (int k = 0; k < kLumaSamples; ++k) EXPECT_EQ(GetLuma(image, Tile{0, 0}, k), 20);

  // The header, and every other pixel byte zero.
  EXPECT_TRUE(std::equal(kS12Header.begin(), kS12Header.end(), image.bytes.begin()));
  int nonzero = 0;
  for (std::size_t i = kS12HeaderSize; i < image.bytes.size(); ++i) nonzero += image.bytes[i] != 0;
  EXPECT_EQ(nonzero, kTileSize * kTileSize);
}

// A KVQ field: its width and value, in stream order.
struct Bits {
  int width;
  std::uint32_t value;
};
const Bits kKvqTile0[] = {
    {1, 0},  {1, 0},                   // tile 0 coded, chroma absolute
    {6, 3},  {1, 1},                   // K left: start 3, flat
    {6, 58}, {1, 0},  {2, 3}, {4, 0},  // J left: start -6, 16-code, StartState 0
    {4, 8},  {4, 8},  {4, 8}, {4, 5}, {4, 8}, {4, 8}, {4, 8},  // J left codes
    {6, 3},  {1, 1},                                           // K right
    {6, 58}, {1, 1},                                           // J right
    {1, 0},  {5, 20}, {1, 1},                                  // luma absolute, Y 20, flat
};

TEST(FormatExamples, KvqFrameAsTheCompressorWritesIt) {
  Compressor compressor(0, CompressorOptions{1, CodeSearch::Method::kFast});
  const FrameImage source = ExampleFrame();
  const std::span<const std::uint8_t> stream =
      compressor.CompressFrame(std::span(source.bytes).first(kS12FileSize));
  EXPECT_EQ(Bytes(stream.begin(), stream.end()), ExampleKvq());
  ASSERT_EQ(stream.size(), 105u);
  EXPECT_EQ((Bytes{stream[0], stream[1], stream[2], stream[3], stream[4], stream[5], stream[6],
                   stream[7], stream[8], stream[9], stream[103], stream[104]}),
            (Bytes{0x03, 0xF4, 0xC2, 0x22, 0x16, 0x22, 0x03, 0xF5, 0x53, 0xFF, 0xFF, 0xFC}));

  // Every field at its printed width and value, the unchanged bits, the fill.
  const Bytes kvq = ExampleKvq();
  BitReader reader(kvq);
  std::size_t bit = 0;
  for (const Bits& field : kKvqTile0) {
    EXPECT_EQ(reader.ReadBits(field.width), field.value) << "at bit " << bit;
    bit += static_cast<std::size_t>(field.width);
  }
  EXPECT_EQ(bit, 8u * 8 + 7);  // tile 1's bit is bit 0 of byte 8
  for (int tile = 1; tile < kTileCount; ++tile) EXPECT_EQ(reader.ReadBits(1), 1u) << tile;
  EXPECT_EQ(reader.ReadBits(2), 0u);
  EXPECT_EQ(reader.bytes_consumed(), 105u);

  // The picture exactly, in the compressor's reconstruction and in an
  // independent reading of the stream.
  EXPECT_EQ(compressor.reconstruction().bytes, source.bytes);
  FrameImage reference, decoded;
  const testing::KvqFrameInfo info = testing::DecodeKvqFrame(ExampleKvq(), reference, decoded);
  EXPECT_EQ(info.bits, 8u * 104 + 6);
  EXPECT_EQ(Bytes(decoded.bytes.begin() + kS12HeaderSize, decoded.bytes.end()),
            Bytes(source.bytes.begin() + kS12HeaderSize, source.bytes.end()));
}

TEST(FormatExamples, ZrtFrameAsTheTranscoderWritesIt) {
  Transcoder transcoder;
  const std::span<const std::uint8_t> zrt = transcoder.TranscodeFrame(ExampleKvq());
  EXPECT_EQ(Bytes(zrt.begin(), zrt.end()), ExampleZrt());
  ASSERT_EQ(zrt.size(), 105u);
  EXPECT_EQ((Bytes{zrt[0], zrt[1], zrt[2], zrt[3], zrt[4], zrt[5], zrt[6], zrt[7], zrt[8]}),
            (Bytes{0x03, 0xF4, 0xC3, 0x88, 0x85, 0x88, 0x80, 0xF5, 0x53}));
  const Bytes kvq = ExampleKvq();
  EXPECT_TRUE(std::equal(zrt.begin() + 9, zrt.end(), kvq.begin() + 9)) << "bytes 9..104";

  // Read as the printed table places it: flag bytes 0, 1, 2, the code bytes,
  // byte 2 again, then flag bytes 7 and 8.
  const Bytes example = ExampleZrt();
  ZrtReader reader(example);
  EXPECT_EQ(reader.ReadFlags(1), 0u);
  EXPECT_EQ(reader.ReadFlags(1), 0u);
  EXPECT_EQ(reader.ReadFlags(6), 3u);
  EXPECT_EQ(reader.ReadFlags(1), 1u);
  EXPECT_EQ(reader.ReadFlags(6), 58u);
  EXPECT_EQ(reader.ReadFlags(1), 0u);
  EXPECT_EQ(reader.ReadFlags(2), 3u);  // 16-code: no StartState flag bits
  EXPECT_EQ(zrt::StateFlagBits(k16CodeQuantizer), 0);
  EXPECT_EQ(reader.position(), 3u);
  std::array<std::uint8_t, 4> code_bytes{};
  reader.ReadCodeBytes(code_bytes);
  EXPECT_EQ(code_bytes, (std::array<std::uint8_t, 4>{0x88, 0x85, 0x88, 0x80}));
  std::array<std::uint8_t, zrt::kChromaSlots> slots{};
  zrt::UnpackSlots(code_bytes, k16CodeQuantizer.code_bits, slots);
  EXPECT_EQ(slots, (std::array<std::uint8_t, zrt::kChromaSlots>{8, 8, 8, 5, 8, 8, 8, 0}));
  EXPECT_EQ(zrt::StartState(k16CodeQuantizer, 0, slots.back()), 0);
  EXPECT_EQ(reader.ReadFlags(6), 3u);  // K right start, still in byte 2
  EXPECT_EQ(reader.position(), 7u);
  EXPECT_EQ(reader.ReadFlags(1), 1u);  // byte 2 is full: flag byte 7
  EXPECT_EQ(reader.position(), 8u);
  EXPECT_EQ(reader.ReadFlags(6), 58u);
  EXPECT_EQ(reader.ReadFlags(1), 1u);
  EXPECT_EQ(reader.ReadFlags(1), 0u);  // luma mode, flag byte 8
  EXPECT_EQ(reader.position(), 9u);
  EXPECT_EQ(reader.ReadFlags(5), 20u);
  EXPECT_EQ(reader.ReadFlags(1), 1u);
  for (int tile = 1; tile < kTileCount; ++tile) EXPECT_EQ(reader.ReadFlags(1), 1u) << tile;
  EXPECT_EQ(reader.ReadFlags(2), 0u);
  EXPECT_EQ(reader.position(), 105u);

  // The decoder rebuilds the picture exactly from it.
  Decoder decoder;
  const std::span<const std::uint8_t> s12 = decoder.Decode(ExampleZrt());
  const FrameImage source = ExampleFrame();
  EXPECT_EQ(Bytes(s12.begin(), s12.end()),
            Bytes(source.bytes.begin(), source.bytes.begin() + kS12FileSize));
  EXPECT_EQ(decoder.read_position(), 105u);
}

TEST(FormatExamples, JLeftRunThroughTheStepTable) {
  const StepTable& table = kStepTable16;
  EXPECT_EQ(table.Delta(0, 8), 0x10000);
  EXPECT_EQ(table.Next(0, 8), 0);
  EXPECT_EQ(table.Delta(0, 5), 0x0400);
  EXPECT_EQ(table.Next(0, 5), 1);
  EXPECT_EQ(table.Delta(1, 8), 0x10000);
  EXPECT_EQ(table.Next(1, 8), 0);
  const std::array<std::uint8_t, kChromaRunLength> codes{8, 8, 8, 5, 8, 8, 8};
  std::array<std::int32_t, kChromaRunLength> values{};
  ReconstructRun(table, codes, 116 * 256, 0, values);
  std::array<int, kChromaRunLength> integer_parts{};
  for (int i = 0; i < kChromaRunLength; ++i) integer_parts[i] = (values[i] >> 8) & 255;
  EXPECT_EQ(integer_parts, (std::array<int, kChromaRunLength>{116, 116, 116, 120, 120, 120, 120}));
  EXPECT_EQ(ChromaAbsoluteStart(58), 116 * 256);

  // The printed first row.
  const int up[] = {5, 1, 2, 3, 4, 4, 5, 8};
  const int next[] = {0, 0, 0, 0, 0, 1, 2, 3};
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(table.Delta(0, c), up[c] * 256) << c;
    EXPECT_EQ(table.Delta(0, c + 8), 0x10000 - (c == 0 ? 0 : up[c]) * 256) << c + 8;
    EXPECT_EQ(table.Next(0, c), next[c]);
    EXPECT_EQ(table.Next(0, c + 8), next[c]);
  }
}

TEST(FormatExamples, JLeftRunThroughTheByteTables) {
  const ByteTable& table = kByteTable16;
  struct Step {
    int index, delta, value, next;
  };
  const Step kSteps[] = {{8, 0, 116, 0},  {8, 0, 116, 0}, {8, 0, 116, 0}, {5, 4, 120, 16},
                         {24, 0, 120, 0}, {8, 0, 120, 0}, {8, 0, 120, 0}};
  const std::array<std::uint8_t, kChromaRunLength> slots{8, 8, 8, 5, 8, 8, 8};
  std::uint8_t value = zrt::StartByte(ChromaAbsoluteStart(58));
  EXPECT_EQ(value, 116);
  int base = 0 * table.codes;  // StartState 0
  for (int i = 0; i < kChromaRunLength; ++i) {
    const Step& step = kSteps[i];
    const int index = base + slots[static_cast<std::size_t>(i)];
    EXPECT_EQ(index, step.index) << "sample " << i + 1;
    EXPECT_EQ(table.delta[static_cast<std::size_t>(index)], step.delta) << "sample " << i + 1;
    value = static_cast<std::uint8_t>(value + table.delta[static_cast<std::size_t>(index)]);
    EXPECT_EQ(value, step.value) << "sample " << i + 1;
    base = table.next[static_cast<std::size_t>(index)];
    EXPECT_EQ(base, step.next) << "sample " << i + 1;
  }
}

}  // namespace
}  // namespace kvq
