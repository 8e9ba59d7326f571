// Video in: clips the test writes itself with libavcodec, read back frame by
// frame; lossless clips against the pictures that went in and against the
// same pictures read as PNG, and the time options against the frames ffmpeg's
// fps filter picks.
#include "picture/video_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "picture/frame_convert.h"
#include "tests/support/temp_dir.h"
#include "tests/support/video_clip.h"

namespace kvq::picture {
namespace {

using testing::ClipCodec;
using testing::TempDir;
using testing::WriteVideoClip;

// Pictures that differ everywhere from frame to frame: a gradient moved by
// the frame number, with noise so that no two groups are alike.
std::vector<RgbImage> DistinctPictures(int count, int width, int height) {
  std::vector<RgbImage> pictures;
  std::mt19937 rng(7);
  for (int i = 0; i < count; ++i) {
    RgbImage picture(width, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        picture.Set(x, y,
                    {(x + 11 * i) & 255, (y * 2 + 29 * i) & 255,
                     static_cast<int>((x * y + rng() % 32) & 255)});
      }
    }
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

std::vector<RgbImage> ReadAll(const std::string& path, Fit fit, const VideoRange& range,
                              std::optional<int>* expected = nullptr) {
  Result<VideoReader> reader = VideoReader::Open(path, fit, range, 0);
  EXPECT_TRUE(reader.ok()) << reader.error().message();
  std::vector<RgbImage> frames;
  if (!reader.ok()) return frames;
  VideoReader video = std::move(reader).value();
  if (expected != nullptr) *expected = video.ExpectedFrames();
  for (;;) {
    Result<std::optional<RgbImage>> next = video.Next();
    EXPECT_TRUE(next.ok()) << next.error().message();
    if (!next.ok() || !next.value()) break;
    frames.push_back(*std::move(next).value());
  }
  return frames;
}

// Which picture each frame is (-1: none of them).
std::vector<int> Identify(const std::vector<RgbImage>& frames,
                          const std::vector<RgbImage>& pictures) {
  std::vector<int> indices;
  for (const RgbImage& frame : frames) {
    const auto it = std::find(pictures.begin(), pictures.end(), frame);
    indices.push_back(it == pictures.end() ? -1 : static_cast<int>(it - pictures.begin()));
  }
  return indices;
}

class VideoClipTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    pictures_ = new std::vector<RgbImage>(DistinctPictures(10, kFrameWidth, kFrameHeight));
    ASSERT_EQ(WriteVideoClip(Clip(), *pictures_, 25, 1, ClipCodec::kLossless), "");
  }
  static void TearDownTestSuite() {
    delete pictures_;
    delete dir_;
  }
  static std::string Clip() { return dir_->File("clip.mkv"); }
  static TempDir* dir_;
  static std::vector<RgbImage>* pictures_;
};
TempDir* VideoClipTest::dir_ = nullptr;
std::vector<RgbImage>* VideoClipTest::pictures_ = nullptr;

TEST_F(VideoClipTest, LosslessFramesComeBackAsTheyWentIn) {
  std::optional<int> expected;
  const std::vector<RgbImage> frames = ReadAll(Clip(), Fit::kScale, {}, &expected);
  EXPECT_EQ(Identify(frames, *pictures_), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(expected, 10);
}

// 10 frames at 25 fps, frame i at i/25 s; a slot shows the last frame whose
// time, in output frames and rounded half away from zero, is at most the slot.
TEST_F(VideoClipTest, TimeOptionsPickTheFramesOfFfmpegsFpsFilter) {
  const FrameRate none{0, 1};
  auto range = [](FrameRate fps, double start = 0, std::optional<double> duration = std::nullopt,
                  std::optional<int> frames = std::nullopt) {
    return VideoRange{fps, start, duration, frames};
  };
  struct Case {
    const char* what;
    VideoRange range;
    std::vector<int> frames;
  };
  const std::vector<Case> cases = {
      {"the clip's own rate", range(FrameRate{25, 1}), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"every second frame", range(FrameRate{25, 2}), {0, 2, 4, 6, 8}},
      {"every frame twice", range(FrameRate{50, 1}), {0, 0, 1, 1, 2, 2, 3, 3, 4, 4,
                                                      5, 5, 6, 6, 7, 7, 8, 8, 9, 9}},
      // Frame i lands in slot round(0.4 i): 0 0 1 1 2 2 2 3 3 4; the clip
      // ends at 0.4 s, slot 4.
      {"10 fps, times rounded to the nearest slot", range(FrameRate{10, 1}), {1, 3, 6, 8}},
      {"start at 0.2 s", range(none, 0.2), {5, 6, 7, 8, 9}},
      {"start between two frames", range(none, 0.21), {6, 7, 8, 9}},
      {"start and duration", range(none, 0.2, 0.12), {5, 6, 7}},
      {"a number of frames", range(none, 0, std::nullopt, 3), {0, 1, 2}},
      // From 0.2 s at 12.5 fps, frame i lands in slot round((i - 5) / 2).
      {"resampled from a start", range(FrameRate{25, 2}, 0.2), {5, 7, 9}},
      {"resampled for a duration", range(FrameRate{50, 1}, 0, 0.1), {0, 0, 1, 1, 2}},
      {"start past the end", range(none, 5), {}},
  };
  for (const Case& c : cases) {
    std::optional<int> expected;
    const std::vector<RgbImage> frames = ReadAll(Clip(), Fit::kScale, c.range, &expected);
    EXPECT_EQ(Identify(frames, *pictures_), c.frames) << c.what;
    if (expected) {
      EXPECT_EQ(*expected, static_cast<int>(c.frames.size())) << c.what;
    }
  }
}

// Pictures of other sizes go through the same area averaging as a PNG of
// the same pixels, so the S12 images are the same byte for byte.
TEST(VideoReader, FramesEqualTheSamePicturesReadAsPng) {
  TempDir dir;
  for (const auto& [width, height, fit] :
       {std::tuple{320, 240, Fit::kScale}, std::tuple{400, 240, Fit::kCrop},
        std::tuple{200, 300, Fit::kScale}}) {
    const std::vector<RgbImage> pictures = DistinctPictures(3, width, height);
    const std::string clip = dir.File("clip" + std::to_string(width) + ".mkv");
    ASSERT_EQ(WriteVideoClip(clip, pictures, 30000, 1001, ClipCodec::kLossless), "");
    const std::vector<RgbImage> frames = ReadAll(clip, fit, {});
    ASSERT_EQ(frames.size(), pictures.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      Result<std::vector<std::uint8_t>> png = EncodePng(pictures[i]);
      ASSERT_TRUE(png.ok());
      Result<RgbImage> through_png = DecodePngFrame(png.value(), fit);
      ASSERT_TRUE(through_png.ok());
      EXPECT_EQ(frames[i], through_png.value()) << width << "x" << height << " frame " << i;
    }
  }
}

// Cropped to 4:3 as the picture is shown: pixels stored 4:3 as wide as high
// make a 320x240 picture 427 wide on screen, whose 4:3 centre is the middle
// 240 stored columns.
TEST(VideoReader, CropTakesTheCentreOfThePictureAsItIsShown) {
  TempDir dir;
  const std::vector<RgbImage> pictures = DistinctPictures(2, 320, 240);
  ASSERT_EQ(WriteVideoClip(dir.File("wide.mkv"), pictures, 25, 1, ClipCodec::kLossless, 4, 3), "");
  const std::vector<RgbImage> frames = ReadAll(dir.File("wide.mkv"), Fit::kCrop, {});
  ASSERT_EQ(frames.size(), pictures.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    RgbImage centre(240, 240);
    for (int y = 0; y < 240; ++y) {
      for (int x = 0; x < 240; ++x) centre.Set(x, y, pictures[i].Get(40 + x, y));
    }
    Result<RgbImage> expected = DecodePngFrame(EncodePng(centre).value(), Fit::kScale);
    ASSERT_TRUE(expected.ok());
    EXPECT_EQ(frames[i], expected.value()) << "frame " << i;
  }
  // Stretched whole, the shape of the pixels does not matter.
  const std::vector<RgbImage> scaled = ReadAll(dir.File("wide.mkv"), Fit::kScale, {});
  ASSERT_EQ(scaled.size(), pictures.size());
  EXPECT_EQ(scaled[0], DecodePngFrame(EncodePng(pictures[0]).value(), Fit::kScale).value());
}

// A lossy clip in limited-range YUV comes back in the colours that went in:
// a wrong matrix or range would shift them by far more than the coding does.
TEST(VideoReader, LossyClipKeepsItsColours) {
  TempDir dir;
  const std::vector<Rgb> colours = {
      {128, 128, 128}, {200, 40, 40}, {30, 160, 90}, {16, 16, 16}, {240, 240, 240}};
  std::vector<RgbImage> pictures;
  for (const Rgb& colour : colours) {
    RgbImage picture(320, 240);
    for (int y = 0; y < 240; ++y) {
      for (int x = 0; x < 320; ++x) picture.Set(x, y, colour);
    }
    pictures.push_back(picture);
  }
  const std::string clip = dir.File("clip.avi");
  ASSERT_EQ(WriteVideoClip(clip, pictures, 25, 1, ClipCodec::kLossy), "");
  const std::vector<RgbImage> frames = ReadAll(clip, Fit::kScale, {});
  ASSERT_EQ(frames.size(), colours.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Rgb got = frames[i].Get(128, 96);
    EXPECT_NEAR(got.r, colours[i].r, 4) << "frame " << i;
    EXPECT_NEAR(got.g, colours[i].g, 4) << "frame " << i;
    EXPECT_NEAR(got.b, colours[i].b, 4) << "frame " << i;
  }
}

void WriteBytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first failure of a reader on the file: at the open or at a frame.
std::string FirstError(const std::string& path) {
  Result<VideoReader> reader = VideoReader::Open(path, Fit::kScale, {}, 0);
  if (!reader.ok()) return reader.error().message();
  VideoReader video = std::move(reader).value();
  for (int i = 0; i < 100; ++i) {
    Result<std::optional<RgbImage>> next = video.Next();
    if (!next.ok()) return next.error().message();
    if (!next.value()) return "";
  }
  return "";
}

TEST_F(VideoClipTest, DamagedAndUnreadableFilesGiveReasons) {
  TempDir dir;
  const std::vector<char> clip = ReadBytes(Clip());
  ASSERT_GT(clip.size(), 4000u);

  WriteBytes(dir.File("text.mp4"), std::vector<char>(3000, 'x'));
  const std::string text = FirstError(dir.File("text.mp4"));
  EXPECT_NE(text.find("text.mp4: not a video or picture file"), std::string::npos) << text;

  Result<VideoReader> missing = VideoReader::Open(dir.File("missing.mkv"), Fit::kScale, {}, 0);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code(), ErrorCode::kNotFound);
  EXPECT_EQ(missing.error().message(), dir.File("missing.mkv") + ": no such file");

  // Slice checksums find bytes overwritten in the middle of the pictures.
  std::vector<char> damaged = clip;
  for (std::size_t i = clip.size() / 2; i < clip.size() / 2 + 64; ++i) damaged[i] ^= 0x5A;
  WriteBytes(dir.File("damaged.mkv"), damaged);
  const std::string error = FirstError(dir.File("damaged.mkv"));
  EXPECT_NE(error.find("damaged.mkv: damaged video"), std::string::npos) << error;
  EXPECT_NE(error.find("frames)"), std::string::npos) << error;
}

TEST(VideoRange, ParsesRatesAndTimes) {
  struct Rate {
    const char* text;
    std::int64_t num, den;
  };
  for (const Rate& r :
       {Rate{"25", 25, 1}, Rate{"12.5", 125, 10}, Rate{"29.97", 2997, 100},
        Rate{"30000/1001", 30000, 1001}, Rate{"1000", 1000, 1}, Rate{".5", 5, 10}}) {
    Result<FrameRate> rate = ParseFrameRate(r.text);
    ASSERT_TRUE(rate.ok()) << r.text << ": " << rate.error().message();
    EXPECT_EQ(rate.value().num, r.num) << r.text;
    EXPECT_EQ(rate.value().den, r.den) << r.text;
  }
  for (const char* bad :
       {"", "0", "-5", "25fps", "1001", "1/0", "0/5", "2.5.1", "/", "1e3", "30000/"}) {
    EXPECT_FALSE(ParseFrameRate(bad).ok()) << bad;
  }
  struct Time {
    const char* text;
    double seconds;
  };
  for (const Time& t : {Time{"0", 0}, Time{"1.5", 1.5}, Time{"01:30", 90},
                        Time{"1:02:03.5", 3723.5}, Time{"0:59.25", 59.25}}) {
    Result<double> seconds = ParseSeconds(t.text);
    ASSERT_TRUE(seconds.ok()) << t.text << ": " << seconds.error().message();
    EXPECT_DOUBLE_EQ(seconds.value(), t.seconds) << t.text;
  }
  for (const char* bad : {"", "-1", "1:60", "1.5:00", "1:2:3:4", "abc", "1:", ":5"}) {
    EXPECT_FALSE(ParseSeconds(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace kvq::picture
