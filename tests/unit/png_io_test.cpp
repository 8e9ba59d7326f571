// PNG reading of every colour type, scaling to the frame, writing, and
// refusal of bad files (the sanitizer build runs the corrupted ones).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>

#include "picture/area_scaler.h"
#include "picture/picture.h"
#include "tests/support/big_png.h"
#include "tests/support/frame_gen.h"

namespace kvq::picture {
namespace {

std::vector<std::uint8_t> Fixture(const std::string& name) {
  return framegen::ReadFileBytes(std::string(KVQ_TEST_DATA) + "/" + name);
}

// The pattern of the 12x9 fixtures (tests/data/make_png_fixtures.sh).
Rgb PatternColour(int x, int y) { return {20 * x + 10, 25 * y + 5, 200 - 9 * x - 10 * y}; }
Rgb PatternGrey(int x, int y) {
  const int v = 20 * x + 3 * y;
  return {v, v, v};
}

TEST(DecodePng, ReadsEveryColourTypeAndDepth) {
  struct Case {
    const char* file;
    Rgb (*colour)(int, int);
  };
  const Case cases[] = {{"rgb8.png", PatternColour},       {"rgb16.png", PatternColour},
                        {"interlaced.png", PatternColour}, {"palette.png", PatternColour},
                        {"rgba8.png", PatternColour},      {"grey8.png", PatternGrey},
                        {"grey16.png", PatternGrey}};
  for (const Case& c : cases) {
    const Result<RgbImage> image = DecodePng(Fixture(c.file));
    ASSERT_TRUE(image.ok()) << c.file << ": " << image.error().message();
    ASSERT_EQ(image.value().width, 12) << c.file;
    ASSERT_EQ(image.value().height, 9) << c.file;
    const bool transparent_column = std::string(c.file) == "rgba8.png";
    for (int y = 0; y < 9; ++y) {
      for (int x = 0; x < 12; ++x) {
        const Rgb want = transparent_column && x == 0 ? Rgb{0, 0, 0} : c.colour(x, y);
        ASSERT_EQ(image.value().Get(x, y), want) << c.file << " at " << x << "," << y;
      }
    }
  }
}

RgbImage Blocks(int width, int height, int block) {
  RgbImage image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.Set(
          x, y,
          {(x / block * 37) % 256, (y / block * 53) % 256, (x / block + y / block) % 2 * 255});
    }
  }
  return image;
}

TEST(DecodePngFrame, AreaAveragingAndCentreCrop) {
  // 2x2 blocks of one colour at twice the frame size average to that colour.
  const RgbImage big = Blocks(512, 384, 2);
  const Result<RgbImage> frame = DecodePngFrame(EncodePng(big).value(), Fit::kScale);
  ASSERT_TRUE(frame.ok()) << frame.error().message();
  EXPECT_EQ(frame.value(), Blocks(256, 192, 1));
  // A frame-sized picture passes unchanged.
  const RgbImage same = Blocks(256, 192, 3);
  EXPECT_EQ(DecodePngFrame(EncodePng(same).value(), Fit::kScale).value(), same);
  // Crop keeps the 256x192 centre of a 400x192 picture: columns 72..327.
  const RgbImage wide = Blocks(400, 192, 1);
  const RgbImage cropped = DecodePngFrame(EncodePng(wide).value(), Fit::kCrop).value();
  EXPECT_EQ(cropped.Get(0, 5), wide.Get(72, 5));
  EXPECT_EQ(cropped.Get(255, 191), wide.Get(327, 191));
  // The smallest picture taken: a black and a white column, each half the frame.
  RgbImage pair(2, 2);
  pair.Set(1, 0, {255, 255, 255});
  pair.Set(1, 1, {255, 255, 255});
  const RgbImage spread = DecodePngFrame(EncodePng(pair).value(), Fit::kScale).value();
  EXPECT_EQ(spread.Get(0, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(spread.Get(255, 100), (Rgb{255, 255, 255}));
  EXPECT_EQ(CentreCrop(1000, 300).width, 400);
  EXPECT_EQ(CentreCrop(300, 1000).height, 225);
}

TEST(DecodePngFrame, SmallestPictureFillsTheFrame) {
  RgbImage dot(2, 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) dot.Set(x, y, {200, 100, 50});
  }
  const Result<RgbImage> frame = DecodePngFrame(EncodePng(dot).value(), Fit::kCrop);
  ASSERT_TRUE(frame.ok()) << frame.error().message();
  for (int y = 0; y < kFrameHeight; y += 37) {
    for (int x = 0; x < kFrameWidth; x += 41)
      EXPECT_EQ(frame.value().Get(x, y), (Rgb{200, 100, 50}));
  }
}

TEST(DecodePngFrame, RefusesBadFilesWithAReason) {
  const std::vector<std::uint8_t> good = Fixture("rgb8.png");  // pixel data at bytes 130..170
  struct Case {
    std::string label;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  };
  std::vector<Case> cases = {
      {"empty", {}, "not a PNG"},
      {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, "not a PNG"},
      {"signature only", {good.begin(), good.begin() + 8}, "PNG"},
      {"cut in the pixels", {good.begin(), good.begin() + 150}, "corrupt PNG"},
      {"no end chunk", {good.begin(), good.end() - 12}, "corrupt PNG"},
      {"too wide", Fixture("too_wide.png"), "more than 16384 pixels on a side"},
      {"too high", Fixture("too_high.png"), "more than 16384 pixels on a side"},
      // Would take 1 GB to hold; refused from its size, before that is taken.
      {"interlaced, huge, 352 bytes", Fixture("interlaced_huge.png"),
       "far too little data for a 16384x16384 picture"},
      {"one pixel", Fixture("one_pixel.png"), "only 1x1 pixels, too small for a frame"},
      {"one row", EncodePng(RgbImage(300, 1)).value(), "only 300x1 pixels"},
      {"one column", EncodePng(RgbImage(1, 2)).value(), "only 1x2 pixels"},
  };
  for (const Case& c : cases) {
    const Result<RgbImage> frame = DecodePngFrame(c.bytes, Fit::kScale);
    ASSERT_FALSE(frame.ok()) << c.label;
    EXPECT_NE(frame.error().message().find(c.reason), std::string::npos)
        << c.label << ": " << frame.error().message();
  }
}

// The size bound is the most that deflate and the smallest pixels allow, so
// a real file near it still decodes: 2048x2048 black, 1 bit, interlaced, 780
// bytes for 16 MB of decoded pixels.
TEST(DecodePngFrame, DecodesAnInterlacedPictureThatCompressesToAlmostNothing) {
  const std::vector<std::uint8_t> png = Fixture("interlaced_black.png");
  ASSERT_LT(png.size(), 1000u);
  const Result<RgbImage> frame = DecodePngFrame(png, Fit::kScale);
  ASSERT_TRUE(frame.ok()) << frame.error().message();
  EXPECT_EQ(frame.value(), RgbImage::Frame());
}

// Interlaced pictures are added to the frame a pass row at a time: the frame
// must be the one the same picture gives without interlacing, for every kind,
// at a size that leaves the last passes short.
TEST(DecodePngFrame, InterlacedPicturesGiveTheFrameOfTheSamePictureWithout) {
  constexpr int kWidth = 1003, kHeight = 757;
  for (const testing::PngKind& kind : testing::EveryPngKind()) {
    if (!kind.interlaced) continue;
    testing::PngKind plain = kind;
    plain.interlaced = false;
    for (Fit fit : {Fit::kScale, Fit::kCrop}) {
      const Result<RgbImage> want =
          DecodePngFrame(testing::MakeBigPng(plain, kWidth, kHeight), fit);
      const Result<RgbImage> got = DecodePngFrame(testing::MakeBigPng(kind, kWidth, kHeight), fit);
      ASSERT_TRUE(want.ok()) << plain.label << ": " << want.error().message();
      ASSERT_TRUE(got.ok()) << kind.label << ": " << got.error().message();
      EXPECT_EQ(got.value(), want.value()) << kind.label;
    }
  }
  // And every pixel in its place at full size.
  for (const testing::PngKind& kind : testing::EveryPngKind()) {
    const Result<RgbImage> image = DecodePng(testing::MakeBigPng(kind, 37, 29));
    ASSERT_TRUE(image.ok()) << kind.label << ": " << image.error().message();
    EXPECT_EQ(image.value(),
              DecodePng(testing::MakeBigPng({"", kind.colour_type, kind.bit_depth, false}, 37, 29))
                  .value())
        << kind.label;
  }
}

// The peak resident memory of a child process that runs `work`, in bytes.
template <typename Work>
std::uint64_t PeakMemoryOf(Work work) {
  const pid_t child = fork();
  if (child == 0) _exit(work() ? 0 : 1);
  int status = 0;
  rusage usage{};
  EXPECT_EQ(wait4(child, &status, 0, &usage), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed";
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// One import stays under 64 MB at the largest width, whatever the kind, and at
// the largest size: the old reader held an interlaced picture whole (64 MB at
// 16384 x 1024 and 8 bits, 2 GB at 16384 x 16384 and 16 bits, which it refused).
// A reader's memory grows with the width alone; the full height is measured
// for the largest kind. The files are held in memory here (10 MB at most).
TEST(DecodePngFrame, MemoryStaysBoundedAtTheLargestSizeForEveryKind) {
  constexpr std::uint64_t kBound = 64 << 20;
#ifdef KVQ_FULL_COUNTS
  constexpr int kWidth = kMaxPngSide, kHeight = 1024, kFullSide = kMaxPngSide;
#else
  // Unoptimised and sanitizer builds: the same paths at a smaller size, and
  // their memory not measured (a sanitizer's own would count).
  constexpr int kWidth = 1024, kHeight = 64, kFullSide = 512;
#endif
  struct Case {
    testing::PngKind kind;
    int width, height;
  };
  std::vector<Case> cases;
  for (const testing::PngKind& kind : testing::EveryPngKind())
    cases.push_back({kind, kWidth, kHeight});
  cases.push_back({{"RGBA 16-bit interlaced", 6, 16, true}, kFullSide, kFullSide});
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> png = testing::MakeBigPng(c.kind, c.width, c.height);
    const std::uint64_t peak = PeakMemoryOf([&] {
      const Result<RgbImage> frame = DecodePngFrame(png, Fit::kScale);
      if (!frame.ok())
        std::fprintf(stderr, "%s: %s\n", c.kind.label.c_str(), frame.error().message().c_str());
      return frame.ok();
    });
    const std::string label =
        c.kind.label + " " + std::to_string(c.width) + "x" + std::to_string(c.height);
#ifdef KVQ_FULL_COUNTS
    EXPECT_LT(peak, kBound) << label << ": " << (peak >> 20) << " MB";
#else
    (void)peak;
    (void)kBound;
#endif
    std::printf("%s: %llu MB\n", label.c_str(), static_cast<unsigned long long>(peak >> 20));
  }
}

TEST(DecodePngFrame, SurvivesCorruptedFiles) {
  // Every cut and many flipped bytes of real files: an error or a picture, nothing else.
  std::mt19937 rng(5);
  int refused = 0, runs = 0;
  for (const char* name :
       {"rgb8.png", "interlaced.png", "palette.png", "grey16.png", "rgba8.png"}) {
    const std::vector<std::uint8_t> good = Fixture(name);
    for (std::size_t cut = 0; cut < good.size(); cut += 3) {
      const std::vector<std::uint8_t> bytes(good.begin(), good.begin() + cut);
      refused += !DecodePngFrame(bytes, Fit::kScale).ok();
      ++runs;
    }
    for (int i = 0; i < 150; ++i) {
      std::vector<std::uint8_t> bytes = good;
      for (int flips = 1 + static_cast<int>(rng() % 3); flips > 0; --flips) {
        bytes[rng() % bytes.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
      }
      refused += !DecodePngFrame(bytes, Fit::kCrop).ok();
      ++runs;
    }
  }
  EXPECT_GT(refused, runs / 2);  // the CRCs catch most flips
}

TEST(EncodePng, ExportOfAKnownImageMatchesTheCommittedPicture) {
  // tests/data/still0000.png was written by `s12tool export` from this frame and
  // checked by eye; any change to the display formula shows here.
  const RgbImage shown = RenderS12(framegen::MakeS12Frame(framegen::Scene::kStill, 0));
  const Result<RgbImage> committed = DecodePng(Fixture("still0000.png"));
  ASSERT_TRUE(committed.ok()) << committed.error().message();
  EXPECT_EQ(shown, committed.value());
  const Result<RgbImage> again = DecodePng(EncodePng(shown).value());
  EXPECT_EQ(again.value(), shown);
}

}  // namespace
}  // namespace kvq::picture
