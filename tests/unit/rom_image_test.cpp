// The ROM image kvqrom writes: frame rates as the loader keeps them, its
// schedule against round(k x fields per second / F), and the ROM's size and
// frames under a size limit.
#include "z80/rom_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/rom_layout.h"

namespace kvq::rom {
namespace {

TEST(FrameRate, TakesWholeDecimalAndFractionalRatesUpTo60) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {{"25", true, 25},
                        {"60", true, 60},
                        {"12.5", true, 12.5},
                        {"29.97", true, 29.97},
                        {"23.976", true, 23.976},
                        {"0.5", true, 0.5},
                        {"30000/1001", true, 30000.0 / 1001},
                        {"1/3", true, 1.0 / 3},
                        {"0", false, 0},
                        {"60.01", false, 0},
                        {"61", false, 0},
                        {"-5", false, 0},
                        {"25fps", false, 0},
                        {"2.", false, 0},
                        {".5", false, 0},
                        {"1/0", false, 0},
                        {"", false, 0},
                        {"1.23456", false, 0}};
  for (const Case& c : cases) {
    const auto rate = ParseFrameRate(c.text);
    ASSERT_EQ(rate.has_value(), c.ok) << c.text;
    if (!rate) continue;
    EXPECT_LE(rate->numerator, kMaxNumerator) << c.text;
    EXPECT_NEAR(rate->value(), c.value, 1e-4 * c.value) << c.text;
  }
}

// The loader's arithmetic: due += whole; remainder += fraction, carrying one
// when it reaches the denominator (16-bit sums).
std::vector<long> LoaderBlanks(const Schedule& s, int count) {
  std::vector<long> blanks;
  long due = 0;
  unsigned remainder = s.half;
  for (int k = 0; k < count; ++k) {
    blanks.push_back(due);
    due += s.whole;
    remainder += s.fraction;
    EXPECT_LT(remainder, 65536u);
    if (remainder >= s.denominator) {
      remainder -= s.denominator;
      ++due;
    }
  }
  return blanks;
}

TEST(Schedule, FrameKIsDueInBlankRoundOfKFieldsOverF) {
  for (const char* text : {"25", "24", "12.5", "29.97", "30", "50", "60", "0.5", "1.2", "7/3"}) {
    const FrameRate rate = *ParseFrameRate(text);
    for (const int fields : {50, 60}) {
      const std::vector<long> blanks = LoaderBlanks(ScheduleFor(rate, fields), 5000);
      for (int k = 0; k < 5000; ++k) {
        const double exact = static_cast<double>(k) * fields * rate.denominator / rate.numerator;
        ASSERT_EQ(blanks[static_cast<std::size_t>(k)], std::lround(exact))
            << text << " fps at " << fields << " Hz, frame " << k;
      }
    }
  }
  // At 60 Hz and 25 fps the intervals go 2, 3, 2, 3.
  const std::vector<long> blanks = LoaderBlanks(ScheduleFor(*ParseFrameRate("25"), 60), 6);
  EXPECT_EQ(blanks, (std::vector<long>{0, 2, 5, 7, 10, 12}));
}

std::vector<std::vector<std::uint8_t>> Frames(std::size_t count, std::size_t bytes) {
  return std::vector<std::vector<std::uint8_t>>(count, std::vector<std::uint8_t>(bytes, 0x5A));
}

TEST(BuildRom, IsTheSmallestPowerOfTwoItsFramesNeed) {
  const Result<RomImage> rom = BuildRom(Frames(3, 1000), RomSettings{});
  ASSERT_TRUE(rom.ok());
  EXPECT_EQ(rom.value().frames, 3u);
  const std::size_t content = StartupBlock().size() + 3 * 1002;
  EXPECT_EQ(rom.value().bytes.size(), RomSizeFor(content));
  EXPECT_EQ(RomSizeFor(content), 32768u);
  EXPECT_EQ(RomSizeFor(32769), 65536u);
  EXPECT_EQ(rom.value().bytes_needed, rom.value().bytes.size());
  // The frames as stored: length, then the bytes.
  const auto& bytes = rom.value().bytes;
  const std::size_t first = StartupBlock().size();
  EXPECT_EQ(bytes[first] + 256 * bytes[first + 1], 1000);
  EXPECT_EQ(bytes[kFrameCountOffset], 3);
  EXPECT_EQ(bytes[kFlagsOffset], 0);
}

TEST(BuildRom, PacksTheWholeFramesThatFitUnderTheLimit) {
  RomSettings settings;
  settings.max_bytes = 100 * 1024;  // 64 KB is the largest size within it
  settings.loop = true;
  const Result<RomImage> rom = BuildRom(Frames(10, 20000), settings);
  ASSERT_TRUE(rom.ok());
  const RomImage& image = rom.value();
  EXPECT_EQ(image.bytes.size(), 65536u);
  EXPECT_EQ(image.frames, (65536 - StartupBlock().size()) / 20002);
  EXPECT_EQ(image.bytes_needed, 262144u);
  EXPECT_EQ(image.bytes[kFrameCountOffset], image.frames);
  EXPECT_EQ(image.bytes[kFlagsOffset], kLoopFlag);
  settings.max_bytes = 32 * 1024;
  const Result<RomImage> too_small = BuildRom(Frames(1, 40000), settings);
  ASSERT_FALSE(too_small.ok());
  EXPECT_EQ(too_small.error().message(),
            "the first frame needs a ROM of 64 KB, more than the 32 KB allowed");
  EXPECT_FALSE(BuildRom(Frames(1, kMaxFrameBytes + 1), RomSettings{}).ok());
}

// The ROM as the loader reads it, without an emulator: the frame count it
// plays (a 16-bit word: a count with its high byte lost plays 300 frames as
// 44), where the frames begin, and every frame in order as a length and its
// bytes, across bank ends, inside a ROM of whole banks that the mapper can
// address. Frames of their own length and bytes, so a misplaced one shows.
TEST(BuildRom, EveryFrameLiesWhereTheLoaderReadsItForAnyCount) {
  for (const std::size_t count : {1u, 255u, 256u, 300u}) {
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::size_t k = 0; k < count; ++k) {
      frames.emplace_back(96 + (k * 997) % 2900, static_cast<std::uint8_t>(k * 7 + 1));
      frames.back().front() = static_cast<std::uint8_t>(k);
      frames.back().back() = static_cast<std::uint8_t>(k >> 8);
    }
    const Result<RomImage> rom = BuildRom(frames, RomSettings{});
    ASSERT_TRUE(rom.ok()) << count << ": " << rom.error().message();
    const std::vector<std::uint8_t>& bytes = rom.value().bytes;
    ASSERT_EQ(rom.value().frames, count);
    EXPECT_TRUE(testing::RomShapeHolds(bytes)) << count;
    const std::optional<testing::RomLayout> layout = testing::ReadRomLayout(bytes);
    ASSERT_TRUE(layout.has_value()) << count << ": a frame runs past the ROM's end";
    EXPECT_EQ(layout->frame_count, count) << "the count the loader plays";
    EXPECT_EQ(layout->first, StartupBlock().size());
    ASSERT_EQ(layout->frames.size(), count);
    for (std::size_t k = 0; k < count; ++k) {
      EXPECT_TRUE(std::equal(frames[k].begin(), frames[k].end(), layout->frames[k].begin(),
                             layout->frames[k].end()))
          << count << ": frame " << k;
    }
    if (count >= 255) {
      EXPECT_GT(layout->frames_crossing_a_bank, 0) << count << ": some frame must cross a bank end";
    }
  }
}

}  // namespace
}  // namespace kvq::rom
