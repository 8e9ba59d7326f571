/*
 * Checks the compressor from single tiles up to whole runs over files. Most tests compress a
 * frame, decode the stream with a separate reader against the compressor's reference, and compare
 * the pixels with the compressor's own reconstruction. The order matters: decoding comes before
 * KeepReconstruction, which makes the reconstruction the reference for the next frame. Hand-made
 * tiles pin down thresholds and bit counts, generated scenes cover longer sequences, and the last
 * tests drive the compressor through RunSequence with a recording user interface.
 */
#include "compressor/compressor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/support/frame_gen.h"
#include "tests/support/kvq_reader.h"
#include "tests/support/recording_ui.h"
#include "tests/support/temp_dir.h"

namespace kvq {
namespace {

using testing::DecodeKvqFrame;
using testing::KvqFrameInfo;
using testing::MakeS12Frame;
using testing::Scene;

// Leaves out the header and whatever follows the image in the buffer, since the stream carries
// pixels only and a decoded frame need not match there.
bool SamePixels(const FrameImage& a, const FrameImage& b) {
  return std::equal(a.bytes.begin() + kS12HeaderSize, a.bytes.begin() + kS12FileSize,
                    b.bytes.begin() + kS12HeaderSize);
}

// Appends the zero bytes that CompressFrame is given after the file's content. With an empty file
// they are the whole input, which is then a black frame.
std::vector<std::uint8_t> WithFill(std::vector<std::uint8_t> file) {
  file.resize(file.size() + kZeroFill, 0);
  return file;
}

// Sets Y of tile (0,0) pixel at serpentine position k, or chroma of column m, row r.
void SetLuma(FrameImage& image, int k, int y) {
  // The position k follows the serpentine order within the tile, not rows, so the first n values
  // of k are n different pixels but not a rectangle.
  std::uint8_t& b = image.bytes[TileOrigin(Tile{0, 0}) + kSerpentineOffset[k]];
  // Luma takes the upper five bits, 0 to 31, and the lower three belong to the chroma, which must
  // survive: Y = 10 gives 80 plus the old low bits.
  b = static_cast<std::uint8_t>(y << 3 | (b & 7));
}
// A chroma value is six bits in two's complement, split over the low three bits of two
// neighbouring bytes, the lower half first. For -4 the pattern is 60, so the first byte gets 4 and
// the second 7. Luma is kept, so SetLuma and SetChroma can be called in either order.
void SetChroma(FrameImage& image, int m, int r, int c) {
  std::uint8_t* row = image.TileRow(Tile{0, 0}, r);
  row[2 * m] = static_cast<std::uint8_t>((row[2 * m] & 0xF8) | (c & 7));
  row[2 * m + 1] = static_cast<std::uint8_t>((row[2 * m + 1] & 0xF8) | ((c & 63) >> 3));
}

TEST(TileCoder, UnchangedTestThresholds) {
  struct Case {
    int tolerance;
    int luma_pixels, luma_step;    // pixels whose Y differs, and by how much
    int chroma_rows, chroma_step;  // rows of column 1 whose chroma differs
    bool unchanged;
  };
  // The rows stand in pairs around a limit on the summed difference. At tolerance 24, 32 pixels
  // off by 2 add up to 64 and pass, 33 add up to 66 and fail; for chroma, 4 rows off by 2 pass and
  // 5 fail. A single sample has a limit too: at tolerance 8 one pixel off by 2 fails, although 21
  // pixels off by 1 pass.
  const Case cases[] = {
      {0, 0, 0, 0, 0, true},     {7, 1, 1, 0, 0, false},   {7, 0, 0, 1, 1, false},
      {-7, 0, 0, 0, 0, true},    {-8, 0, 0, 0, 0, false},  // below -7 nothing is unchanged
      {8, 1, 1, 0, 0, true},     {8, 21, 1, 0, 0, true},   {8, 22, 1, 0, 0, false},
      {8, 1, 2, 0, 0, false},    {8, 0, 0, 2, 1, true},    {8, 0, 0, 3, 1, false},
      {15, 21, 1, 2, 1, true},   {16, 1, 2, 0, 0, true},   {16, 1, 3, 0, 0, false},
      {16, 42, 1, 5, 1, true},   {16, 43, 1, 0, 0, false}, {16, 0, 0, 6, 1, false},
      {24, 32, 2, 4, 2, true},   {24, 33, 2, 0, 0, false}, {24, 0, 0, 5, 2, false},
      {32, 42, 2, 5, 2, true},   {32, 43, 2, 0, 0, false}, {32, 0, 0, 6, 2, false},
      {1000, 1, 3, 0, 0, false},  // the per-sample maximum stays 2
  };
  for (const Case& c : cases) {
    auto frames = std::make_unique<CompressorFrames>();
    auto writer = std::make_unique<BitWriter>();
    RunCoder runs(c.tolerance);
    TileCoder coder(*frames, *writer, runs);
    for (int k = 0; k < kLumaSamples; ++k) {
      SetLuma(frames->reference, k, 10);
      // Only the first luma_pixels positions differ, each by the same step, so the sum under test
      // is simply the product of the two numbers.
      SetLuma(frames->source, k, k < c.luma_pixels ? 10 + c.luma_step : 10);
    }
    for (int r = 0; r < 8; ++r) {
      for (int m = 0; m < 4; ++m) {
        SetChroma(frames->reference, m, r, -4);
        SetChroma(frames->source, m, r, m == 1 && r < c.chroma_rows ? -4 - c.chroma_step : -4);
      }
    }
    EXPECT_EQ(coder.IsUnchanged(Tile{0, 0}), c.unchanged)
        << "tolerance " << c.tolerance << ", luma " << c.luma_pixels << "x" << c.luma_step
        << ", chroma " << c.chroma_rows << "x" << c.chroma_step;
  }
}

TEST(Compressor, BlackFirstFrameIsAllUnchanged) {
  Compressor compressor(8);
  const auto file = WithFill(MakeS12Frame(Scene::kBlack, 0));
  const auto out = compressor.CompressFrame(file);
  // An unchanged tile costs a single bit, a 1, and the reference starts black: 768 tiles make 96
  // bytes with every bit set.
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end()), std::vector<std::uint8_t>(96, 0xFF));
}

TEST(Compressor, ZeroLengthFileIsABlackFrame) {
  Compressor compressor(8);
  const std::vector<std::uint8_t> fill(kZeroFill, 0);
  EXPECT_EQ(compressor.CompressFrame(fill).size(), kUnchangedFrameBytes);
}

TEST(Compressor, UniformChangedTileCosts37Bits) {
  auto frame = MakeS12Frame(Scene::kBlack, 0);
  const Tile tile{5, 2};
  for (int r = 0; r < 8; ++r) {
    std::uint8_t* row = frame.data() + TileOrigin(tile) + kRowBytes * r;
    // Y = 20 everywhere; K = -3 (pattern 61: 5, 7), J = 9 (pattern 9: 1, 1).
    const std::uint8_t group[4] = {20 << 3 | 5, 20 << 3 | 7, 20 << 3 | 1, 20 << 3 | 1};
    // The four-byte group holds one K and one J value and repeats across the row, so the tile is
    // flat in luma and in both chroma parts.
    for (int x = 0; x < 8; ++x) row[x] = group[x % 4];
  }
  Compressor compressor(8);
  const auto file = WithFill(frame);
  const auto out = compressor.CompressFrame(file);
  // The other 767 tiles cost one bit each. With the 37 that makes 804 bits, and adding 7 before
  // the division rounds up to 101 bytes.
  EXPECT_EQ(out.size(), (767 + 37 + 7) / 8u);
  auto decoded = std::make_unique<FrameImage>();
  const KvqFrameInfo info = DecodeKvqFrame(out, compressor.reference(), *decoded);
  // Tiles are numbered row by row, so column 5 of row 2 is two full rows and 5 more.
  EXPECT_EQ(info.tiles[2 * kTilesX + 5].bits, 37u);
  EXPECT_FALSE(info.tiles[2 * kTilesX + 5].chroma_differential);
  EXPECT_FALSE(info.tiles[2 * kTilesX + 5].luma_differential);
  EXPECT_TRUE(SamePixels(*decoded, compressor.reconstruction()));
  // Even chroma columns hold K and odd ones J, so column 0 must give -3 and column 3 must give 9.
  EXPECT_EQ(GetChroma(*decoded, tile, 0, 7), -3);
  EXPECT_EQ(GetChroma(*decoded, tile, 3, 4), 9);
  EXPECT_EQ(GetLuma(*decoded, tile, 40), 20);
}

TEST(Compressor, LargeChromaDifferenceForcesAbsoluteChroma) {
  auto first = MakeS12Frame(Scene::kBlack, 0);
  auto second = first;
  const Tile tile{0, 0};
  for (int r = 0; r < 8; ++r) {
    std::uint8_t* a = first.data() + TileOrigin(tile) + kRowBytes * r;
    std::uint8_t* b = second.data() + TileOrigin(tile) + kRowBytes * r;
    a[0] = 0;
    // The high half 4 and the low half 0 form 32, which is -32 as a signed six-bit value; below, 3
    // and 7 form 31. These are the two ends of the range, so no pair of values lies further apart.
    a[1] = 4;  // K = -32
    b[0] = 7;
    b[1] = 3;  // K = 31: a difference of 63
  }
  Compressor compressor(8);
  compressor.CompressFrame(WithFill(first));
  // Makes the first frame the reference. Without it the second would be coded against black, and
  // the difference would be 31 instead of 63.
  compressor.KeepReconstruction();
  const auto reference = std::make_unique<FrameImage>(compressor.reference());
  const auto out = compressor.CompressFrame(WithFill(second));
  auto decoded = std::make_unique<FrameImage>();
  const KvqFrameInfo info = DecodeKvqFrame(out, *reference, *decoded);
  EXPECT_FALSE(info.tiles[0].unchanged);
  EXPECT_FALSE(info.tiles[0].chroma_differential);
  EXPECT_EQ(GetChroma(*decoded, tile, 0, 3), 31);
}

// Codes a sequence, checking each frame's reconstruction against an
// independent reader, and returns the stream sizes.
std::vector<std::size_t> CodeAndCheck(Scene scene, int frames, int tolerance,
                                      int* mode_mask = nullptr) {
  Compressor compressor(tolerance);
  auto decoded = std::make_unique<FrameImage>();
  std::vector<std::size_t> sizes;
  for (int i = 0; i < frames; ++i) {
    const auto out = compressor.CompressFrame(WithFill(MakeS12Frame(scene, i)));
    // The reader needs the frame the stream was coded against, so this has to come before
    // KeepReconstruction replaces the reference.
    const KvqFrameInfo info = DecodeKvqFrame(out, compressor.reference(), *decoded);
    EXPECT_EQ(out.size(), (info.bits + 7) / 8) << "frame " << i;
    EXPECT_LE(out.size(), kMaxFrameStreamBytes);
    EXPECT_TRUE(SamePixels(*decoded, compressor.reconstruction()))
        << testing::SceneName(scene) << " frame " << i << " tolerance " << tolerance;
    if (mode_mask != nullptr) {
      for (const auto& t : info.tiles) {
        // Turns the two flags into a number from 0 to 3 and sets that bit: differential chroma
        // with absolute luma is 2 and sets 0b100. Unchanged tiles have no mode and are skipped.
        if (!t.unchanged) *mode_mask |= 1 << (t.chroma_differential * 2 + t.luma_differential);
      }
    }
    compressor.KeepReconstruction();
    sizes.push_back(out.size());
  }
  return sizes;
}

TEST(Compressor, ReconstructionIsWhatAReaderDecodes) {
  int modes = 0;
  for (Scene scene : {Scene::kStill, Scene::kMovingShapes, Scene::kFlashes}) {
    // The mask gathers modes over all runs, as no single scene has to show all four. At -9 no tile
    // counts as unchanged, so even tiles equal to their reference are coded.
    for (int tolerance : {0, 8, 40, -9}) CodeAndCheck(scene, 3, tolerance, &modes);
  }
  EXPECT_EQ(modes, 0b1111) << "all four chroma/luma mode combinations should appear";
}

TEST(Compressor, NoiseStaysWithinTheLargestFrame) {
  for (int tolerance : {-100, 0, 8}) {
    const auto sizes = CodeAndCheck(Scene::kNoise, 2, tolerance);
    // The upper limit is checked for each frame in CodeAndCheck; this lower one makes sure that
    // the noise really gives large streams and the test does not pass on easy input.
    for (auto s : sizes) EXPECT_GT(s, 30000u);
  }
}

TEST(Compressor, HigherToleranceGivesSmallerStreams) {
  // The largest value lets the first tolerance pass; after that each total must be strictly below
  // the one before.
  std::size_t previous = SIZE_MAX;
  for (int tolerance : {0, 8, 40}) {
    std::size_t total = 0;
    for (auto s : CodeAndCheck(Scene::kMovingShapes, 4, tolerance)) total += s;
    EXPECT_LT(total, previous) << "tolerance " << tolerance;
    previous = total;
  }
}

TEST(Compressor, StillPictureKeepsBeingRefined) {
  const auto sizes = CodeAndCheck(Scene::kStill, 4, 8);
  // The source does not change, but coding loses detail, so the second frame still differs from
  // the kept reconstruction. A stream of unchanged tiles only would have exactly
  // kUnchangedFrameBytes.
  EXPECT_GT(sizes[1], kUnchangedFrameBytes) << "the second frame refines tiles still off";
  EXPECT_LT(sizes[1], sizes[0]);
}

TEST(CompressRun, WritesOneKvqPerFrameAndReadsTheToleranceOnce) {
  testing::TempDir dir;
  testing::WriteS12Sequence(dir.File("clip"), Scene::kMovingShapes, 3);
  // The chosen name has number 3, yet frames 0 to 2 are coded: the run does not start at the
  // number chosen. It ends at the first file it cannot find, which is the message expected below.
  // The tolerance text gives 12, its leading digits.
  testing::RecordingUi ui(dir.File("clip0003.s12"), "12abc");
  CompressStep step;
  AllocRegistry registry;
  const RunSummary summary = RunSequence(kCompressorRow, step, ui, registry);
  EXPECT_EQ(summary.frames_written, 3);
  EXPECT_EQ(ui.run_messages, std::vector<std::string>{"ファイルが見つかりません"});
  EXPECT_EQ(ui.tolerance_reads, 1);

  // The same frames coded directly at tolerance 12 give the same files.
  Compressor direct(12);
  // Keeping the reconstruction after each frame repeats what the run has to do between files; if
  // either side left it out, the later frames would differ.
  for (int i = 0; i < 3; ++i) {
    const auto out = direct.CompressFrame(WithFill(MakeS12Frame(Scene::kMovingShapes, i)));
    EXPECT_EQ(testing::ReadFileBytes(dir.File("clip000" + std::to_string(i) + ".kvq")),
              std::vector<std::uint8_t>(out.begin(), out.end()))
        << "frame " << i;
    direct.KeepReconstruction();
  }
}

TEST(CompressRun, ToleranceIsNotReadForAWrongName) {
  // The name ends in .kvq where the compressor takes .s12, so the run must stop with the warning
  // before it asks for a tolerance.
  testing::RecordingUi ui("clip0000.kvq", "8");
  CompressStep step;
  AllocRegistry registry;
  RunSequence(kCompressorRow, step, ui, registry);
  EXPECT_EQ(ui.tolerance_reads, 0);
  EXPECT_EQ(ui.warnings, std::vector<std::string>{"S12ファイルを指定して下さい"});
}

}  // namespace
}  // namespace kvq
