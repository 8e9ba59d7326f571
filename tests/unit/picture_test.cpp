// Whole frames in and out of S12, comparison, contact sheets, raw streams and
// numbered patterns.
#include "picture/picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <set>

#include "format/frame_image.h"
#include "tests/support/frame_gen.h"
#include "tests/support/sample_clip.h"

namespace kvq::picture {
namespace {

// A picture whose every group the screen shows exactly: random K, J and Y.
RgbImage RepresentablePicture(std::uint32_t seed) {
  // The standard fixes the output of mt19937 but not that of its distributions, so plain
  // remainders give the same picture with every library.
  std::mt19937 rng(seed);
  RgbImage picture = RgbImage::Frame();
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; x += kGroupPixels) {
      // One J and K pair serves the whole group, while Y is drawn anew for each pixel below.
      const int j = static_cast<int>(rng() % 64) - 32, k = static_cast<int>(rng() % 64) - 32;
      for (int i = 0; i < kGroupPixels; ++i) {
        picture.Set(x + i, y, YjkToRgb(static_cast<int>(rng() % 32), j, k));
      }
    }
  }
  return picture;
}

// An empty clip is reported here but does not end the calling test, so callers assert the frame
// count before they use the frames.
std::vector<RgbImage> SampleClipFrames(int step) {
  std::vector<RgbImage> frames = testing::LoadSampleClip(step);
  EXPECT_FALSE(frames.empty()) << "examples/testsrc2 is missing";
  return frames;
}

double ClipPsnr(std::span<const RgbImage> frames, GroupMethod method) {
  const std::vector<S12File> files = ImportFrames(frames, Dither::kNone, 2, method);
  // Errors are summed over the clip and turned into decibels once. Averaging a PSNR per frame
  // would break down on a frame without error, whose PSNR is infinite.
  double error = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    error += CompareRgb(RenderS12(files[i]), frames[i]).squared_error;
  }
  return Psnr(error, kFrameSamples * static_cast<double>(frames.size()));
}

TEST(ImportFrame, ShownColoursSurviveImportAndExportUnchanged) {
  // Each group has an exact match, so there is no error for the diffusion to pass on, and both
  // modes must give back the same picture.
  for (const Dither dither : {Dither::kNone, Dither::kFloydSteinberg}) {
    const RgbImage picture = RepresentablePicture(3);
    const S12File file = ImportFrame(picture, dither);
    ASSERT_EQ(file.size(), kS12FileSize);
    EXPECT_TRUE(std::equal(kS12Header.begin(), kS12Header.end(), file.begin()));
    EXPECT_EQ(RenderS12(file), picture) << "dither " << static_cast<int>(dither);
  }
}

TEST(ImportFrame, ReimportOfAShownS12ShowsTheSamePicture) {
  // Rendering an S12 image and importing it again finds a group at least as good:
  // its error is zero, so the picture is the same even where the bytes may not be.
  const std::vector<std::uint8_t> s12 = framegen::MakeS12Frame(framegen::Scene::kStill, 0);
  const RgbImage shown = RenderS12(s12);
  EXPECT_EQ(RenderS12(ImportFrame(shown, Dither::kNone)), shown);
}

TEST(ImportFrame, SameFilesForEveryThreadCount) {
  // One thread converts the frames one after another; three share them out.
  std::vector<RgbImage> frames = SampleClipFrames(60);
  ASSERT_GE(frames.size(), 1u);
  // One clip frame and one random picture keep the test short, and leave three threads with more
  // workers than frames.
  frames.resize(1);
  frames.push_back(RepresentablePicture(9));
  for (const Dither dither : {Dither::kNone, Dither::kFloydSteinberg}) {
    EXPECT_EQ(ImportFrames(frames, dither, 1), ImportFrames(frames, dither, 3));
  }
}

TEST(ImportFrame, ExactSearchBeatsTheBaselineOnTheSampleClip) {
  const std::vector<RgbImage> frames = SampleClipFrames(20);
  ASSERT_GE(frames.size(), 5u);
  const double exact = ClipPsnr(frames, GroupMethod::kExact);
  const double baseline = ClipPsnr(frames, GroupMethod::kBaseline);
  std::printf("sample clip, %zu frames: exact %.3f dB, baseline %.3f dB (+%.3f dB)\n",
              frames.size(), exact, baseline, exact - baseline);
  // Only the order of the two methods is required; the size of the gain is printed above and not
  // checked.
  EXPECT_GE(exact, baseline);
}

TEST(ImportFrame, DitheringKeepsTheMeanOfAFlatColour) {
  // No group shows this colour exactly; diffusion keeps the average near it.
  RgbImage flat = RgbImage::Frame();
  const Rgb colour{100, 61, 203};
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) flat.Set(x, y, colour);
  }
  // Averages each channel over the whole shown picture and returns the distance of that mean from
  // the wanted colour. Pixel bytes are interleaved, so i % 3 picks the channel.
  auto mean_distance = [&](Dither dither) {
    const RgbImage shown = RenderS12(ImportFrame(flat, dither));
    double sum[3] = {0, 0, 0};
    for (std::size_t i = 0; i < shown.pixels.size(); ++i) sum[i % 3] += shown.pixels[i];
    const double n = kFrameWidth * kFrameHeight;
    return std::hypot(sum[0] / n - colour.r, sum[1] / n - colour.g, sum[2] / n - colour.b);
  };
  const double plain = mean_distance(Dither::kNone),
               dithered = mean_distance(Dither::kFloydSteinberg);
  // Shows that the colour really is out of reach without dithering; otherwise the bound on the
  // dithered mean would prove nothing.
  EXPECT_GT(plain, 1.0);
  EXPECT_LT(dithered, 0.5);
}

TEST(RenderS12, ShortFileReadsAsZeroBytes) {
  std::vector<std::uint8_t> s12 = framegen::MakeS12Frame(framegen::Scene::kStill, 0);
  const RgbImage whole = RenderS12(s12);
  // Leaves 7 + 2560 + 3 = 2570 bytes: rows 0 to 9 are complete and row 10 keeps three bytes. The
  // checks take one pixel from the last complete row and one far past the end.
  s12.resize(kS12HeaderSize + kRowBytes * 10 + 3);  // ends inside row 10
  const RgbImage shown = RenderS12(s12);
  EXPECT_EQ(shown.Get(5, 9), whole.Get(5, 9));
  EXPECT_EQ(shown.Get(100, 50), YjkToRgb(0, 0, 0));
  // An empty input is the extreme case: even the header is absent, and the result equals that of a
  // full-length file of zeros.
  EXPECT_EQ(RenderS12({}), RenderS12(std::vector<std::uint8_t>(kS12FileSize, 0)));
}

TEST(Compare, SequenceAgainstItselfIsInfiniteAndNoTileDiffers) {
  const std::vector<std::uint8_t> s12 = framegen::MakeS12Frame(framegen::Scene::kMovingShapes, 2);
  const FrameDifference d = CompareS12(s12, s12);
  EXPECT_TRUE(std::isinf(Psnr(d.squared_error, kFrameSamples)));
  EXPECT_EQ(d.tiles_differing, 0);
  EXPECT_EQ(d.max_y + d.max_j + d.max_k, 0);
  EXPECT_TRUE(d.has_yjk);
}

TEST(Compare, CountsTheTileAndTheFieldsThatChanged) {
  const std::vector<std::uint8_t> a = framegen::MakeS12Frame(framegen::Scene::kStill, 0);
  // The copy differs from a in a single byte, so every difference reported below comes from that
  // byte.
  std::vector<std::uint8_t> b = a;
  // Pixel (12, 20) is byte 0 of its group: Y and the low bits of K.
  std::uint8_t& byte = b[kS12HeaderSize + kRowBytes * 20 + 12];
  const YjkGroup before = UnpackGroup(&a[kS12HeaderSize + kRowBytes * 20 + 12]);
  // Flipping bits 0 and 2 of Y moves it by 3 or 5 and keeps it in 0..31. Flipping bit 1 of the low
  // chroma bits moves K by 2. Both fields therefore change whatever the scene holds at this pixel.
  byte = static_cast<std::uint8_t>(((byte >> 3) ^ 5) << 3 | ((byte & 7) ^ 2));
  const YjkGroup after = UnpackGroup(&b[kS12HeaderSize + kRowBytes * 20 + 12]);
  const FrameDifference d = CompareS12(a, b);
  // K colours all four pixels of the group, 12 to 15, but these lie in one tile, column 1 of row
  // 2. J sits in the group's other two bytes and must not move.
  EXPECT_EQ(d.tiles_differing, 1);
  EXPECT_EQ(d.max_y, std::abs(before.y[0] - after.y[0]));
  EXPECT_EQ(d.max_k, std::abs(before.k - after.k));
  EXPECT_EQ(d.max_j, 0);
  EXPECT_GT(d.squared_error, 0);
  // The error of two S12 files is measured on the colours they show, so it must equal that of the
  // rendered pictures.
  EXPECT_EQ(d.squared_error, CompareRgb(RenderS12(a), RenderS12(b)).squared_error);
  // 255^2 * 147456 / 147456 = 255^2: a mean squared error of 1 is 48.13 dB.
  EXPECT_NEAR(Psnr(kFrameSamples, kFrameSamples), 48.1308, 1e-4);
}

TEST(Sheet, PlacesFramesInAGridUnderTheirNumbers) {
  std::vector<SheetFrame> frames;
  // Each picture is a flat grey of 20 times its number, 60, 140 and 240, which still fits a byte
  // and tells the cells apart.
  for (int n : {3, 7, 12}) {
    RgbImage picture = RgbImage::Frame();
    std::fill(picture.pixels.begin(), picture.pixels.end(), static_cast<std::uint8_t>(20 * n));
    frames.push_back({n, picture});
  }
  const RgbImage sheet = DrawSheet(frames, 2);
  const RgbImage one_row = DrawSheet(frames, 3);
  // Three frames take two rows at two columns and one row at three, so the second sheet is wider
  // and lower.
  EXPECT_EQ(one_row.width - sheet.width, kFrameWidth + 8);  // one cell and its gap
  EXPECT_GT(sheet.height, one_row.height);
  // Each frame's colour fills its cell below the label; the fourth cell stays empty.
  std::set<int> colours;
  // Collects the red values of the whole sheet; for greys one channel is enough, and the test need
  // not know where a cell begins.
  for (int y = 0; y < sheet.height; ++y) {
    for (int x = 0; x < sheet.width; ++x) colours.insert(sheet.Get(x, y).r);
  }
  EXPECT_TRUE(colours.count(60) && colours.count(140) && colours.count(240));
  // Without frames the number of columns must not affect the width.
  EXPECT_EQ(DrawSheet({}, 4).width, DrawSheet({}, 1).width);
}

TEST(RawStream, KeepsWholeFramesAndCountsWhatTheLastOneLacks) {
  struct Case {
    std::size_t bytes;
    std::size_t frames;
    std::size_t missing;
  };
  // An incomplete last frame is dropped and its shortfall reported: 100 bytes into a third frame,
  // two frames are kept and kRawFrameBytes - 100 are missing. A stream that ends on a frame
  // boundary, or is empty, lacks nothing.
  const Case cases[] = {
      {0, 0, 0},
      {kRawFrameBytes, 1, 0},
      {2 * kRawFrameBytes + 100, 2, kRawFrameBytes - 100},
      {kRawFrameBytes - 1, 0, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> stream(c.bytes);
    for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<std::uint8_t>(i * 7);
    const RawFrames raw = SplitRawFrames(stream);
    // Has to be fatal, since frames[1] is read below on the strength of this count.
    ASSERT_EQ(raw.frames.size(), c.frames) << c.bytes;
    EXPECT_EQ(raw.missing_bytes, c.missing) << c.bytes;
    if (c.frames > 1) {
      EXPECT_EQ(raw.frames[1].Get(0, 0), (Rgb{stream[kRawFrameBytes], stream[kRawFrameBytes + 1],
                                              stream[kRawFrameBytes + 2]}));
    }
  }
}

}  // namespace
}  // namespace kvq::picture
