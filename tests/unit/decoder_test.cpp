/*
 * Decodes hand-built bit streams and compares the resulting pixels, end position and run outcome
 * with values worked out beforehand. A stream, given as literal bytes or put together by
 * StreamBuilder, goes through DecodeFrame with a reference picture, and tile 0 is then checked
 * value by value while the area outside it must stay zero or equal the reference. The later tests
 * drive Decoder and DecodeStep, and then whole runs over numbered files in a temporary directory.
 * There the reference carries over from one written frame to the next, so the order of the frames
 * matters.
 */
#include "decode/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "format/zrt_format.h"
#include "run/decode_program.h"
#include "tests/support/frame_gen.h"
#include "tests/support/recording_ui.h"
#include "tests/support/temp_dir.h"

namespace kvq {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr Tile kTile0{0, 0};

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A first tile's bytes, then 767 unchanged tiles whose first `pending` flag
// bits complete the last byte given.
Bytes ThenUnchanged(Bytes first_tile, int pending) {
  // The last byte given must be a flag byte whose low `pending` bits are still free, because the
  // unchanged flags are ORed into it.
  first_tile.back() |= static_cast<std::uint8_t>((1 << pending) - 1);
  const int rest = 767 - pending;
  Bytes frame = Concat(first_tile, Bytes(static_cast<std::size_t>(rest / 8), 0xFF));
  // Flags fill a byte from the high bit down. With 4 pending, 763 flags remain: 95 full bytes and
  // 3 bits, so the last byte is 0xFF << 5, cut to 0xE0.
  if (rest % 8 != 0) frame.push_back(static_cast<std::uint8_t>(0xFF << (8 - rest % 8)));
  return frame;
}

// The position is DecodeFrame's return value. Tests compare it with the stream's length, which
// catches a decoder that stops early or reads too far even when the pixels come out right.
struct Decoded {
  std::unique_ptr<FrameImage> image = std::make_unique<FrameImage>();
  std::size_t position = 0;
};

Decoded DecodeAgainst(const Bytes& stream, const FrameImage& reference) {
  Decoded d;
  d.position = DecodeFrame(stream, reference, *d.image);
  return d;
}

// Decodes against an empty reference, as for the first frame of a sequence, so differential values
// count from zero.
Decoded DecodeFirst(const Bytes& stream) { return DecodeAgainst(stream, FrameImage{}); }

std::unique_ptr<FrameImage> PictureFrame(int number) {
  const Bytes s12 = framegen::MakeS12Frame(framegen::Scene::kMovingShapes, number);
  auto image = std::make_unique<FrameImage>();
  std::copy(s12.begin(), s12.end(), image->bytes.begin());
  return image;
}

bool HasHeader(const FrameImage& image) {
  return std::equal(kS12Header.begin(), kS12Header.end(), image.bytes.begin());
}

// Pixel bytes of every tile but tile 0, and the rows below the picture.
void ExpectZeroOutsideTile0(const FrameImage& image) {
  for (std::size_t i = kS12HeaderSize; i < kFrameImageSize; ++i) {
    const std::size_t offset = i - kS12HeaderSize;
    // The offset counts from the end of the header, so the quotient is the pixel row and the
    // remainder the column. Offset 2 * kRowBytes + 9 is row 2, column 9, just right of tile 0.
    const bool in_tile0 = offset / kRowBytes < 8 && offset % kRowBytes < 8;
    if (!in_tile0 && image.bytes[i] != 0) {
      ADD_FAILURE() << "byte " << i << " is " << int(image.bytes[i]);
      // Stops at the first stray byte, so that a badly decoded frame doesn't report thousands of
      // failures.
      return;
    }
  }
}

// Compares only the bytes that go into the file after its header; the rows below the picture are
// left out.
void ExpectPixelRowsEqual(const FrameImage& actual, const FrameImage& expected) {
  const auto first = kS12HeaderSize;
  const auto last = kS12FileSize;
  EXPECT_TRUE(std::equal(actual.bytes.begin() + first, actual.bytes.begin() + last,
                         expected.bytes.begin() + first));
}

TEST(DecodeFrame, UnchangedFrameReproducesTheReference) {
  // One flag bit of 1 per tile: 768 tiles / 8 = 96 bytes.
  const Bytes unchanged(96, 0xFF);
  const auto reference = PictureFrame(3);
  const Decoded d = DecodeAgainst(unchanged, *reference);
  EXPECT_EQ(d.position, 96u);
  EXPECT_TRUE(HasHeader(*d.image));
  ExpectPixelRowsEqual(*d.image, *reference);

  const Decoded first = DecodeFirst(unchanged);
  EXPECT_TRUE(HasHeader(*first.image));
  EXPECT_TRUE(std::all_of(first.image->bytes.begin() + kS12HeaderSize, first.image->bytes.end(),
                          [](std::uint8_t b) { return b == 0; }));
}

TEST(DecodeFrame, WorkedExampleA_FlatAbsoluteTile) {
  // Four flat chroma columns with start 0, luma start 10000 (Y = 16), flat.
  const Bytes stream = Concat(Concat({0x00, 0x81, 0x02, 0x05, 0x0F}, Bytes(95, 0xFF)), {0xF0});
  ASSERT_EQ(stream.size(), 101u);
  const Decoded d = DecodeFirst(stream);
  EXPECT_EQ(d.position, 101u);
  for (int r = 0; r < 8; ++r) {
    // A pixel byte holds the luma value times 8 with chroma bits below it, so Y = 16 with zero
    // chroma gives 0x80.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(d.image->TileRow(kTile0, r)[x], 0x80) << r << "," << x;
  }
  ExpectZeroOutsideTile0(*d.image);
}

TEST(DecodeFrame, WorkedExampleB_SixteenCodeChromaColumn) {
  // Column 0: start 000001 (C = 1), 16-code, code bytes 19 08 2A 44 right after
  // flag byte 60; the rest flat; luma differential, start 100000, flat.
  const Bytes stream = Concat(
      Concat({0x01, 0x60, 0x19, 0x08, 0x2A, 0x44, 0x40, 0x81, 0xC1}, Bytes(95, 0xFF)), {0xFE});
  ASSERT_EQ(stream.size(), 105u);
  const Decoded d = DecodeFirst(stream);
  EXPECT_EQ(d.position, 105u);
  // Sample bytes 130 132 130 131 131 133 131 135.
  const int expected_k[8] = {1, 2, 1, 1, 1, 2, 1, 3};
  for (int r = 0; r < 8; ++r) {
    EXPECT_EQ(GetChroma(*d.image, kTile0, 0, r), expected_k[r]) << r;
    for (int m = 1; m < kChromaColumns; ++m) EXPECT_EQ(GetChroma(*d.image, kTile0, m, r), 0);
  }
  for (int k = 0; k < kLumaSamples; ++k) EXPECT_EQ(GetLuma(*d.image, kTile0, k), 0) << k;
  EXPECT_EQ(Bytes(d.image->TileRow(kTile0, 0), d.image->TileRow(kTile0, 0) + 8),
            (Bytes{0x01, 0, 0, 0, 0, 0, 0, 0}));
  ExpectZeroOutsideTile0(*d.image);
}

TEST(DecodeFrame, FourteenByteExampleTile) {
  // Differential chroma: 16-code, 2-code, flat and 4-code columns; luma Y = 17.
  const Bytes tile{0x60, 0x38, 0x12, 0x34, 0x56, 0x75, 0x0A,
                   0x60, 0xB3, 0x60, 0x12, 0x1B, 0xE5, 0x30};
  const Bytes stream = ThenUnchanged(tile, 4);
  ASSERT_EQ(stream[13], 0x3F);
  ASSERT_EQ(stream.back(), 0xE0);
  const Decoded d = DecodeFirst(stream);
  EXPECT_EQ(d.position, 110u);
  const int expected[kChromaColumns][8] = {
      {0, 1, 3, 6, 8, 11, 16, 27},
      {0, 15, 6, 15, 30, 21, 4, 15},
      {0, 0, 0, 0, 0, 0, 0, 0},
      {0, 3, 10, 7, 0, -9, -13, -4},
  };
  for (int m = 0; m < kChromaColumns; ++m) {
    for (int r = 0; r < 8; ++r)
      EXPECT_EQ(GetChroma(*d.image, kTile0, m, r), expected[m][r]) << m << "," << r;
  }
  for (int k = 0; k < kLumaSamples; ++k) EXPECT_EQ(GetLuma(*d.image, kTile0, k), 17) << k;
  ExpectZeroOutsideTile0(*d.image);
}

// Tile 0 from flag bits and code bytes, then 767 unchanged tiles.
class StreamBuilder {
 public:
  StreamBuilder() { writer_->Reset(); }
  StreamBuilder& Flags(std::uint32_t value, int count) {
    writer_->PutFlags(value, count);
    return *this;
  }
  StreamBuilder& Codes(const Bytes& slots, int width) {
    writer_->PutCodes(slots, width);
    return *this;
  }
  Bytes Frame() {
    for (int tile = 1; tile < kTileCount; ++tile) writer_->PutFlags(1, 1);
    return Bytes(writer_->output().begin(), writer_->output().end());
  }

 private:
  std::unique_ptr<ZrtWriter> writer_ = std::make_unique<ZrtWriter>();
};

// Tile 0 with flat differential runs that leave every value as in the reference,
// except that luma moves by `luma_step`.
Bytes DifferentialFlatFrame(int luma_step) {
  StreamBuilder b;
  b.Flags(0, 1).Flags(1, 1);
  for (int m = 0; m < kChromaColumns; ++m) b.Flags(64, 7).Flags(1, 1);
  return b.Flags(1, 1).Flags(static_cast<std::uint32_t>(32 + luma_step), 6).Flags(1, 1).Frame();
}

TEST(DecodeFrame, NoChangeDifferentialStartsCopyTheReference) {
  const auto reference = PictureFrame(5);
  const Decoded d = DecodeAgainst(DifferentialFlatFrame(0), *reference);
  ExpectPixelRowsEqual(*d.image, *reference);
}

TEST(DecodeFrame, LumaClampsOnlyAtWriteBack) {
  // Absolute luma start 31 (byte 190), 16-code StartState 15: code 0 (+5)
  // gives 195, code 8 (-4) 191, code 15 (-86) 105, then code 8 keeps falling.
  Bytes slots(zrt::kLumaSlots, 8);
  slots[0] = 0;
  slots[2] = 15;
  slots[63] = 15;  // StartState
  StreamBuilder b;
  b.Flags(0, 1).Flags(0, 1);
  for (int m = 0; m < kChromaColumns; ++m) b.Flags(0, 6).Flags(1, 1);
  const Bytes stream =
      b.Flags(0, 1).Flags(31, 5).Flags(0, 1).Flags(0b11, 2).Codes(slots, 4).Frame();
  const Decoded d = DecodeFirst(stream);
  for (int k = 0; k < kLumaSamples; ++k) {
    EXPECT_EQ(GetLuma(*d.image, kTile0, k), k < 3 ? 31 : 0) << k;
  }
  EXPECT_EQ(d.position, stream.size());
}

TEST(Decoder, OutputIsTheS12File) {
  auto decoder = std::make_unique<Decoder>();
  const std::span<const std::uint8_t> file = decoder->Decode(Bytes(96, 0xFF));
  // 7 header bytes and 768 tiles of 64 pixel bytes: 7 + 49152 = 49159.
  ASSERT_EQ(file.size(), 49159u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 7),
            (Bytes{0xFE, 0x00, 0x00, 0xFF, 0xBF, 0x00, 0x00}));
}

TEST(DecodeStep, ReadsOnlyTheFileBytes) {
  // A short stream reads zeros past its end, whatever the buffer holds there.
  const Bytes file{0x00, 0x81};
  // The filler is all ones, the opposite of the zeros expected past the end, so using the buffer's
  // size instead of the length 2 would change the picture.
  const Bytes buffer = Concat(file, Bytes(0x10000, 0xFF));
  DecodeStep step;
  testing::RecordingUi ui("x0000.zrt");
  // BeginRun comes before the first ConvertFrame, as at the start of a real run.
  step.BeginRun(ui);
  const std::span<const std::uint8_t> output = step.ConvertFrame(buffer, 2);
  const Bytes from_buffer(output.begin(), output.end());
  const Decoded from_file = DecodeFirst(file);
  EXPECT_TRUE(std::equal(from_buffer.begin(), from_buffer.end(), from_file.image->bytes.begin()));
}

const Bytes kExampleA =
    Concat(Concat({0x00, 0x81, 0x02, 0x05, 0x0F}, Bytes(95, 0xFF)), {0xF0});  // tile 0 Y = 16
const Bytes kExampleB =
    Concat(Concat({0x01, 0x60, 0x19, 0x08, 0x2A, 0x44, 0x40, 0x81, 0xC1}, Bytes(95, 0xFF)), {0xFE});

// The step comes from the caller, so its output and reference can be inspected after the run or
// carried into another one.
RunSummary RunDecode(DecodeStep& step, testing::RecordingUi& ui) {
  AllocRegistry registry;
  return RunSequence(kDecoderRow, step, ui, registry);
}

TEST(DecodeRun, DecodesAgainstThePreviousFrameUntilTheFirstMissingNumber) {
  testing::TempDir dir;
  framegen::WriteFileBytes(dir.File("anim0000.zrt"), kExampleA);
  framegen::WriteFileBytes(dir.File("anim0001.zrt"), DifferentialFlatFrame(1));  // Y 16 -> 17
  framegen::WriteFileBytes(dir.File("anim0002.zrt"), Bytes(96, 0xFF));
  // The chosen name has a trailing space and a number for which no file exists; the run must still
  // begin at frame 0.
  testing::RecordingUi ui(dir.File("anim0007.zrt "));
  DecodeStep step;
  const RunSummary summary = RunDecode(step, ui);
  EXPECT_EQ(summary.frames_written, 3);
  // Frame 3 is missing, which ends the run with this one message even though three frames were
  // written.
  EXPECT_EQ(ui.run_messages, std::vector<std::string>{"ファイルが見つかりません"});

  const Bytes first = framegen::ReadFileBytes(dir.File("anim0000_.s12"));
  const Bytes second = framegen::ReadFileBytes(dir.File("anim0001_.s12"));
  const Bytes third = framegen::ReadFileBytes(dir.File("anim0002_.s12"));
  ASSERT_EQ(first.size(), kS12FileSize);
  ASSERT_EQ(second.size(), kS12FileSize);
  EXPECT_TRUE(std::equal(kS12Header.begin(), kS12Header.end(), second.begin()));
  EXPECT_EQ(first[kS12HeaderSize], 0x80);
  // Luma 16 raised by 1 is 17, and 17 * 8 = 0x88. Decoded against an empty reference, the same
  // stream would give 0x08.
  EXPECT_EQ(second[kS12HeaderSize], 0x88);
  EXPECT_EQ(third, second);
  // Row 7, column 7 is the last pixel of tile 0, so the whole tile's update has to have reached
  // the reference.
  EXPECT_EQ(step.decoder().reference().bytes[kS12HeaderSize + 7 * kRowBytes + 7], 0x88);

  // A new run starts from a cleared reference: the same step now gives Y = 1.
  testing::TempDir other;
  framegen::WriteFileBytes(other.File("b0000.zrt"), DifferentialFlatFrame(1));
  testing::RecordingUi other_ui(other.File("b0000.zrt"));
  EXPECT_EQ(RunDecode(step, other_ui).frames_written, 1);
  EXPECT_EQ(framegen::ReadFileBytes(other.File("b0000_.s12"))[kS12HeaderSize], 0x08);
}

TEST(DecodeRun, FailedWriteLeavesTheReferenceAlone) {
  testing::TempDir dir;
  framegen::WriteFileBytes(dir.File("anim0000.zrt"), kExampleA);
  framegen::WriteFileBytes(dir.File("anim0001.zrt"), kExampleB);
  std::filesystem::create_directory(dir.File("anim0001_.s12"));  // the output cannot be created
  testing::RecordingUi ui(dir.File("anim0000.zrt"));
  DecodeStep step;
  const RunSummary summary = RunDecode(step, ui);
  EXPECT_EQ(summary.frames_written, 1);
  ASSERT_EQ(ui.run_messages.size(), 1u);
  // rfind from position 0 can match only at the start, so this checks the message's prefix and
  // leaves the rest open.
  EXPECT_EQ(ui.run_messages[0].rfind("ファイルを作成できませんでした", 0), 0u)
      << ui.run_messages[0];
  EXPECT_EQ(framegen::ReadFileBytes(dir.File("anim0000_.s12")).size(), kS12FileSize);
  // Frame 1 was decoded against frame 0 (K = 1, Y = 16 kept by the differential
  // luma) but never became the reference.
  EXPECT_EQ(step.decoder().output().bytes[kS12HeaderSize], 0x81);
  const FrameImage& reference = step.decoder().reference();
  for (int r = 0; r < 8; ++r) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(reference.TileRow(kTile0, r)[x], 0x80);
  }
}

}  // namespace
}  // namespace kvq
