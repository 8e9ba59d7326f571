// The field-by-field reading behind kvqdump and the golden test's messages:
// the worked example frame read back from both streams, and what a changed
// byte is told as.
#include "tools/kvqdump/stream_dump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/frame_image.h"
#include "tests/support/example_frame.h"

namespace kvq {
namespace {

using dump::Field;
using dump::StreamKind;

// Tile 0 of the example as both streams carry it: run, name, value, and the
// position in each (byte, bit; bit -1 for code bytes).
struct ExampleField {
  int run;
  const char* name;
  const char* value;
  dump::Position kvq;
  dump::Position zrt;
};
const ExampleField kTile0[] = {
    {-1, "unchanged", "0 coded", {0, 7}, {0, 7}},
    {-1, "chroma mode", "0 absolute", {0, 6}, {0, 6}},
    {0, "start", "3 = 3", {0, 5}, {0, 5}},
    {0, "flat", "1 flat", {1, 7}, {1, 7}},
    {1, "start", "58 = -6", {1, 6}, {1, 6}},
    {1, "flat", "0", {1, 0}, {1, 0}},
    {1, "selector", "11 16-code", {2, 7}, {2, 7}},
    {1, "StartState", "0", {2, 5}, {3, -1}},  // ZRT: the last code slot alone
    {1, "codes", "8 8 8 5 8 8 8", {2, 1}, {3, -1}},
    {2, "start", "3 = 3", {6, 5}, {2, 5}},  // ZRT: in flag byte 2, after the code bytes
    {2, "flat", "1 flat", {7, 7}, {7, 7}},
    {3, "start", "58 = -6", {7, 6}, {7, 6}},
    {3, "flat", "1 flat", {7, 0}, {7, 0}},
    {-1, "luma mode", "0 absolute", {8, 7}, {8, 7}},
    {dump::kLumaRun, "start", "20", {8, 6}, {8, 6}},
    {dump::kLumaRun, "flat", "1 flat", {8, 1}, {8, 1}},
};

void ExpectExampleFields(StreamKind kind) {
  const std::vector<std::uint8_t> stream =
      kind == StreamKind::kKvq ? testing::ExampleKvq() : testing::ExampleZrt();
  const std::vector<Field> fields = dump::ReadFields(stream, kind);
  constexpr std::size_t kTile0Fields = std::size(kTile0);
  ASSERT_EQ(fields.size(), kTile0Fields + kTileCount - 1);
  for (std::size_t i = 0; i < kTile0Fields; ++i) {
    const ExampleField& want = kTile0[i];
    const dump::Position at = kind == StreamKind::kKvq ? want.kvq : want.zrt;
    SCOPED_TRACE(dump::FieldLine(fields[i]));
    EXPECT_EQ(fields[i].tile, 0);
    EXPECT_EQ(fields[i].run, want.run);
    EXPECT_EQ(fields[i].name, want.name);
    EXPECT_EQ(fields[i].value, want.value);
    EXPECT_EQ(fields[i].at.byte, at.byte);
    EXPECT_EQ(fields[i].at.bit, at.bit);
  }
  // Tiles 1..767: one unchanged bit each, from bit 0 of byte 8 on.
  for (int tile = 1; tile < kTileCount; ++tile) {
    const Field& field = fields[kTile0Fields + static_cast<std::size_t>(tile) - 1];
    const std::size_t bit = 8 * 8 + 7 + static_cast<std::size_t>(tile - 1);
    EXPECT_EQ(field.tile, tile);
    EXPECT_EQ(field.name, "unchanged");
    EXPECT_EQ(field.value, "1 unchanged");
    EXPECT_EQ(field.at.byte, bit / 8);
    EXPECT_EQ(field.at.bit, 7 - static_cast<int>(bit % 8));
  }
  EXPECT_EQ(dump::FrameBytes(stream, kind), stream.size());
}

TEST(StreamDump, ReadsEveryFieldOfTheExampleKvq) { ExpectExampleFields(StreamKind::kKvq); }
TEST(StreamDump, ReadsEveryFieldOfTheExampleZrt) { ExpectExampleFields(StreamKind::kZrt); }

TEST(StreamDump, FieldLineShowsTilePlaceRunPositionNameAndValue) {
  const std::vector<Field> fields = dump::ReadFields(testing::ExampleZrt(), StreamKind::kZrt);
  EXPECT_EQ(dump::FieldLine(fields[8]),
            "tile   0 ( 0, 0)  J left   @3        codes       8 8 8 5 8 8 8");
  EXPECT_EQ(dump::FieldLine(fields.back()),
            "tile 767 (31,23)           @104.2    unchanged   1 unchanged");
}

TEST(StreamDump, AnEmptyStreamReadsAsZeroBits) {
  // Every tile coded, every run absolute, start 0 and not flat, 4-code.
  const std::vector<Field> fields = dump::ReadFields({}, StreamKind::kKvq);
  ASSERT_FALSE(fields.empty());
  EXPECT_EQ(fields[0].value, "0 coded");
  EXPECT_EQ(fields[4].name, "selector");
  EXPECT_EQ(fields[4].value, "0 4-code");
  EXPECT_EQ(dump::FrameBytes({}, StreamKind::kKvq), dump::FrameBytes({}, StreamKind::kZrt));
}

TEST(StreamDump, SameStreamsHaveNoDifference) {
  EXPECT_EQ(dump::FirstDifference(testing::ExampleKvq(), testing::ExampleKvq(), StreamKind::kKvq),
            "");
  const FrameImage image = testing::ExampleFrame();
  const std::vector<std::uint8_t> s12(image.bytes.begin(), image.bytes.end());
  EXPECT_EQ(dump::FirstS12Difference(s12, s12), "");
}

// A changed code is told by its tile, run and field, with both values, after
// the fields of the tile before it.
TEST(StreamDump, DifferenceNamesTheFirstDifferingField) {
  std::vector<std::uint8_t> changed = testing::ExampleKvq();
  changed[4] ^= 0x04;  // the fourth code of J left, bits 5..2 of byte 4: 0101 -> 0100
  const std::string text = dump::FirstDifference(testing::ExampleKvq(), changed, StreamKind::kKvq);
  EXPECT_NE(text.find("first differing field in tile 0:"), std::string::npos) << text;
  EXPECT_NE(text.find("  tile   0 ( 0, 0)  J left   @2.5      StartState  0\n"), std::string::npos)
      << text;
  EXPECT_NE(
      text.find("- tile   0 ( 0, 0)  J left   @2.1      codes       8 8 8 5 8 8 8   (expected)"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("+ tile   0 ( 0, 0)  J left   @2.1      codes       8 8 8 4 8 8 8   (now)"),
            std::string::npos)
      << text;
}

TEST(StreamDump, DifferenceAfterTheLastTileIsToldAsBytes) {
  std::vector<std::uint8_t> longer = testing::ExampleZrt();
  longer.push_back(0);
  EXPECT_EQ(dump::FirstDifference(testing::ExampleZrt(), longer, StreamKind::kZrt),
            "every field is the same; the streams are 105 and 106 bytes long, first differing at "
            "byte 105 (the tiles take 105 bytes)");
}

TEST(StreamDump, S12DifferenceNamesPixelTileAndBits) {
  const FrameImage image = testing::ExampleFrame();
  const std::vector<std::uint8_t> expected(image.bytes.begin(), image.bytes.end());
  std::vector<std::uint8_t> actual = expected;
  actual[kS12HeaderSize + 4 * kRowBytes + 2] = 0xA2;  // J left's low bits in row 4: -4 -> -6
  EXPECT_EQ(dump::FirstS12Difference(expected, actual),
            "first differing byte 1033: pixel (2,4) of tile 0 (0,0), expected Y 20 and chroma "
            "bits 4, now Y 20 and chroma bits 2");
  actual = expected;
  actual[kS12HeaderSize + 191 * kRowBytes + 255] = 0x08;
  EXPECT_EQ(dump::FirstS12Difference(expected, actual),
            "first differing byte 49158: pixel (255,191) of tile 767 (31,23), expected Y 0 and "
            "chroma bits 0, now Y 1 and chroma bits 0");
  actual.resize(100);
  EXPECT_EQ(dump::FirstS12Difference(expected, actual),
            "the files are 54279 and 100 bytes long, the same up to the shorter one's end");
}

}  // namespace
}  // namespace kvq
