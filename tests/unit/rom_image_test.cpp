// The ROM image kvqrom writes: frame rates as the loader keeps them, its
// schedule against round(k x fields per second / F), and the ROM's size and
// frames under a size limit.
#include "z80/rom_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "playercost/player_cost.h"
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
                        {"0.002", true, 0.002},  // 30000 fields a frame at 60 Hz
                        {"1/500", true, 0.002},
                        {"0.0019", false, 0},  // its fields would overflow the loader's sums
                        {"0.0001", false, 0},
                        {"1/100000", false, 0},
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

// The player reads a frame through one window: laid out from any place in a
// bank, each segment holds the stream's bytes from where the one before ended
// up to the row its byte names, every row's bytes within the segment's bank
// and the row named not (no padding where the row would have fit), padding
// to the bank's end, and the last segment the rest of the stream. Random
// bytes are a valid stream; a frame whose first row does not fit where it
// would begin is not laid out there.
TEST(LaidOutFrame, NoTileRowCrossesABankEndAndTheSegmentsHoldTheStream) {
  std::mt19937 random(5);
  std::vector<std::uint8_t> stream(60000);
  // Flag bits mostly 0: most tiles coded, and long.
  for (auto& byte : stream) byte = static_cast<std::uint8_t>(random() & random());
  playercost::FrameInput input;
  input.zrt = stream;
  const playercost::RowEnds ends = playercost::CostFrame(input).row_ends;
  ASSERT_LE(ends.back(), stream.size());
  for (const std::size_t offset : {0u, 1u, 2u, 777u, 8192u, 15000u, 16000u, 16383u,
                                   static_cast<unsigned>(kBankSize - 1 - ends[0]),
                                   static_cast<unsigned>(kBankSize - ends[0])}) {
    SCOPED_TRACE("offset " + std::to_string(offset));
    const std::optional<std::vector<std::uint8_t>> laid = LaidOutFrame(stream, offset);
    if (offset + 1 + ends[0] > kBankSize) {
      EXPECT_FALSE(laid.has_value()) << "its first row does not fit";
      continue;
    }
    ASSERT_TRUE(laid.has_value());
    std::size_t at = 0, place = offset, from = 0, row = 0;
    int moves = 0;
    for (;;) {
      const std::size_t next = (*laid)[at] / 8;
      const std::size_t to = next == 0 ? stream.size() : ends[next - 1];
      ASSERT_EQ((*laid)[at] % 8, 0);
      ASSERT_TRUE(next == 0 || next > row) << "a segment of no row";
      ASSERT_LE(place + 1 + (next == 0 ? ends.back() : to) - from, kBankSize)
          << "a row crosses the bank's end";
      ASSERT_TRUE(std::equal(stream.begin() + static_cast<std::ptrdiff_t>(from),
                             stream.begin() + static_cast<std::ptrdiff_t>(to),
                             laid->begin() + static_cast<std::ptrdiff_t>(at + 1)));
      if (next == 0) {
        EXPECT_EQ(laid->size(), at + 1 + to - from);
        break;
      }
      ++moves;
      EXPECT_GT(place + 1 + ends[next] - from, kBankSize) << "the row after would have fit";
      const std::size_t bank_end = at + kBankSize - place;
      EXPECT_TRUE(std::all_of(laid->begin() + static_cast<std::ptrdiff_t>(at + 1 + to - from),
                              laid->begin() + static_cast<std::ptrdiff_t>(bank_end),
                              [](std::uint8_t b) { return b == kPadding; }));
      at = bank_end;
      place = 0;
      from = to;
      row = next;
    }
    EXPECT_EQ(moves > 0, offset + 1 + ends.back() > kBankSize) << "moves only where needed";
    input.bank_offset = offset;
    EXPECT_EQ(playercost::CostFrame(input).bank_moves,
              playercost::BankRows(ends, offset).value().size());
  }
  EXPECT_GT(ends.back(), kBankSize / 2) << "so that most places need a move";
}

// Where a frame's first row would not fit in what is left of a bank, it
// begins in the next one: the length before it reaches past the padding.
// Frames of unchanged tiles (4 bytes a row) and bytes after them.
TEST(BuildRom, PutsAFrameWhoseFirstRowDoesNotFitInTheNextBank) {
  std::vector<std::vector<std::uint8_t>> frames(3, std::vector<std::uint8_t>(96, 0xFF));
  // Frame 1's length 7 bytes before the bank's end: its copy list, segment
  // byte and first row (8 bytes) do not fit in the 5 left.
  const std::size_t tail = kBankSize - 7 - StartupBlock().size() - 2 - 3 - 1 - 96;
  frames[0].resize(96 + tail, 0x11);
  const Result<RomImage> rom = BuildRom(frames, RomSettings{});
  ASSERT_TRUE(rom.ok()) << rom.error().message();
  const std::optional<testing::RomLayout> layout = testing::ReadRomLayout(rom.value().bytes);
  ASSERT_TRUE(layout.has_value());
  ASSERT_EQ(layout->starts.size(), 3u);
  EXPECT_EQ(layout->starts[0], StartupBlock().size() + 2);
  EXPECT_EQ(layout->frames[0].size(), 3 + 1 + 96 + tail + 7) << "to the next frame's length";
  EXPECT_EQ(layout->starts[1], kBankSize + 2);
  EXPECT_EQ(layout->starts[2], kBankSize + 2 + 3 + 97 + 2);
  for (std::size_t k = 0; k < 3; ++k)
    EXPECT_TRUE(testing::HoldsLaidOutFrame(layout->frames[k], frames[k], layout->starts[k],
                                           testing::CopyListOfFrame(frames, k)))
        << k;
}

TEST(BuildRom, IsTheSmallestPowerOfTwoItsFramesNeed) {
  const Result<RomImage> rom = BuildRom(Frames(3, 1000), RomSettings{});
  ASSERT_TRUE(rom.ok());
  EXPECT_EQ(rom.value().frames, 3u);
  // Each a length, its copy list (nothing to copy: 3 bytes), its segment's
  // byte and its bytes (all in bank 0).
  const std::size_t content = StartupBlock().size() + 3 * 1006;
  EXPECT_EQ(rom.value().bytes.size(), RomSizeFor(content));
  EXPECT_EQ(RomSizeFor(content), 32768u);
  EXPECT_EQ(RomSizeFor(32769), 65536u);
  EXPECT_EQ(rom.value().bytes_needed, rom.value().bytes.size());
  // The frames as stored: length, the empty copy list, then the segment's
  // byte (no move: 0) and the bytes.
  const auto& bytes = rom.value().bytes;
  const std::size_t first = StartupBlock().size();
  EXPECT_EQ(bytes[first] + 256 * bytes[first + 1], 1004);
  EXPECT_EQ(bytes[first + 2] | bytes[first + 3] | bytes[first + 4], 0);
  EXPECT_EQ(bytes[first + 5], 0);
  EXPECT_EQ(bytes[first + 6], 0x5A);
  EXPECT_EQ(bytes[kFrameCountOffset], 3);
  EXPECT_EQ(bytes[kFlagsOffset], 0);
}

TEST(BuildRom, PacksTheWholeFramesThatFitUnderTheLimit) {
  RomSettings settings;
  settings.max_bytes = 100 * 1024;  // 64 KB is the largest size within it
  settings.loop = true;
  // Pictures all alike: the loop record is its fields, no copies and its end.
  LoopPictures pictures;
  for (int k = 0; k < 10; ++k) pictures.Add(std::vector<std::uint8_t>(kPictureBytes, 0));
  const Result<RomImage> rom = BuildRom(Frames(10, 20000), settings, &pictures);
  ASSERT_TRUE(rom.ok());
  const RomImage& image = rom.value();
  EXPECT_EQ(image.bytes.size(), 65536u);
  EXPECT_EQ(image.frames, (65536 - StartupBlock(true).size() - kLoopFieldsBytes - 2) / 20003);
  EXPECT_EQ(image.bytes_needed, 262144u);
  EXPECT_EQ(image.bytes[kFrameCountOffset], image.frames);
  EXPECT_EQ(image.bytes[kFlagsOffset], kLoopFlag);
  settings.max_bytes = 32 * 1024;
  const Result<RomImage> too_small = BuildRom(Frames(1, 40000), settings, &pictures);
  ASSERT_FALSE(too_small.ok());
  EXPECT_EQ(too_small.error().message(),
            "the first frame and its loop record need a ROM of 64 KB, more than the 32 KB allowed");
  settings.loop = false;
  EXPECT_EQ(BuildRom(Frames(1, 40000), settings).error().message(),
            "the first frame needs a ROM of 64 KB, more than the 32 KB allowed");
  EXPECT_FALSE(BuildRom(Frames(1, kMaxFrameBytes + 1), RomSettings{}).ok());
}

// A picture of its own bytes at every place, and one that differs from it in
// the tiles given.
std::vector<std::uint8_t> PlacePicture() {
  std::vector<std::uint8_t> picture(kPictureBytes);
  for (std::size_t i = 0; i < picture.size(); ++i)
    picture[i] = static_cast<std::uint8_t>(i * 7 + i / 256 * 3);
  return picture;
}

std::vector<std::uint8_t> Unlike(std::vector<std::uint8_t> picture,
                                 std::initializer_list<std::array<std::size_t, 2>> tiles) {
  for (const auto& [tx, ty] : tiles) picture[(ty * 8 + 7) * 256 + tx * 8 + 3] ^= 0x10;
  return picture;
}

// The restart's tiles: where the last frame or the one before differs from
// the first, the first's bytes in runs of a tile row (at most 8 tiles, so
// 11 tiles in a row make two runs), each run's write address, 16 KB bank and
// bytes a line as the loader sends them, after the fields it is given.
TEST(LoopRecord, HoldsTheFirstFramesTilesWhereEitherOfTheLastTwoDiffers) {
  const std::vector<std::uint8_t> first = PlacePicture();
  LoopPictures pictures;
  pictures.Add(first);
  pictures.Add(Unlike(first, {{5, 5}}));  // not one of the last two
  pictures.Add(Unlike(first, {{0, 0}}));
  pictures.Add(Unlike(first, {{1, 0},
                              {2, 0},
                              {3, 0},
                              {4, 0},
                              {5, 0},
                              {6, 0},
                              {7, 0},
                              {8, 0},
                              {9, 0},
                              {10, 0},
                              {31, 23},
                              {4, 9}}));
  EXPECT_EQ(pictures.unlike_first[0].count(), 0u);
  EXPECT_EQ(pictures.unlike_first[3].count(), 12u);
  EXPECT_EQ(LoopRuns(pictures, 4), (std::vector<int>{8, 3, 1, 1}));
  const std::vector<std::uint8_t> record = LoopRecord(pictures, 4);
  ASSERT_EQ(record.size(), kLoopFieldsBytes + 1 + 4 * kRunHeaderBytes + 13 * 64 + 1);
  EXPECT_EQ(record[kLoopFieldsBytes], 0) << "so few tiles are not worth a copy by the VDP";
  EXPECT_EQ(LoopRecord(pictures, 4, {7, 9})[0], 7) << "the fields at 50 Hz";
  EXPECT_EQ(LoopRecord(pictures, 4, {7, 9})[1], 9) << "the fields at 60 Hz";
  struct Run {
    std::size_t tx, ty, tiles;
    std::array<std::uint8_t, 4> header;
  };
  const Run runs[] = {{0, 0, 8, {0, 0x40, 0, 64}},
                      {8, 0, 3, {64, 0x40, 0, 24}},
                      {4, 9, 1, {32, 0x48, 1, 8}},
                      {31, 23, 1, {248, 0x78, 2, 8}}};
  std::size_t at = kLoopFieldsBytes + 1;
  for (const Run& run : runs) {
    EXPECT_TRUE(std::equal(run.header.begin(), run.header.end(), record.begin() + at))
        << "the run at tile " << run.tx << ", " << run.ty;
    at += kRunHeaderBytes;
    for (std::size_t line = 0; line < 8; ++line) {
      const std::size_t from = (run.ty * 8 + line) * 256 + run.tx * 8;
      EXPECT_TRUE(std::equal(first.begin() + from, first.begin() + from + run.tiles * 8,
                             record.begin() + at))
          << "line " << line << " of the run at tile " << run.tx << ", " << run.ty;
      at += run.tiles * 8;
    }
  }
  EXPECT_EQ(record[at], kRunEnd);
  // A clip of one frame restarts with nothing to write.
  EXPECT_EQ(LoopRecord(pictures, 1).size(), kLoopFieldsBytes + 2);
}

// Where every tile differs, the VDP copies the first 13 tile rows from where
// the loader keeps rows 0..15 below the pages (rows 0..7 at Y 192, 8..15 at Y
// 448; a copy never joins the two) while the CPU writes the other 11 in runs:
// 11 x 45,900 T against 13 x 34,816 T of the VDP's, the two ending soonest
// (12 or 14 rows copied would end later).
TEST(LoopRecord, SharesAWholeChangeBetweenTheVdpsCopiesAndTheRuns) {
  const std::vector<std::uint8_t> first = PlacePicture();
  std::vector<std::uint8_t> other = first;
  for (auto& byte : other) byte ^= 1;
  LoopPictures pictures;
  pictures.Add(first);
  pictures.Add(other);
  EXPECT_EQ(LoopCopies(pictures, 2), (std::vector<RowCopy>{{0, 8}, {8, 5}}));
  EXPECT_EQ(KeptRowY(0), 192u);
  EXPECT_EQ(KeptRowY(8), 448u);
  const std::vector<int> runs = LoopRuns(pictures, 2);
  EXPECT_EQ(runs, std::vector<int>(11 * 4, 8));
  const std::vector<std::uint8_t> record = LoopRecord(pictures, 2);
  const std::vector<std::uint8_t> copies = {2, 192, 0, 0, 64, 448 & 0xFF, 448 >> 8, 64, 40};
  EXPECT_TRUE(std::equal(copies.begin(), copies.end(), record.begin() + kLoopFieldsBytes));
  const std::size_t runs_at = kLoopFieldsBytes + copies.size();
  const std::array<std::uint8_t, 4> first_run = {0, (13 * 8 % 64) | 0x40, 1, 64};
  EXPECT_TRUE(std::equal(first_run.begin(), first_run.end(), record.begin() + runs_at));
  EXPECT_EQ(record.size(), runs_at + 44 * (kRunHeaderBytes + 8 * 64) + 1);
}

// A looping ROM: the loop record lies right after the last frame packed,
// the frames under a limit are those that fit with their record, and the
// size all of them need counts it too.
TEST(BuildRom, PutsTheLoopRecordOfTheFramesPackedAfterTheLast) {
  const std::vector<std::uint8_t> first = PlacePicture();
  LoopPictures pictures;
  std::vector<std::vector<std::uint8_t>> frames;
  for (std::size_t k = 0; k < 6; ++k) {
    std::vector<std::uint8_t> picture = first;
    for (std::size_t t = 0; t < k * 150; ++t)
      picture = Unlike(std::move(picture), {{t % 32, t / 32}});
    pictures.Add(picture);
    frames.push_back(std::vector<std::uint8_t>(9000, static_cast<std::uint8_t>(k)));
  }
  RomSettings settings;
  settings.loop = true;
  EXPECT_FALSE(BuildRom(frames, settings).ok()) << "no pictures";
  const Result<RomImage> whole = BuildRom(frames, settings, &pictures);
  ASSERT_TRUE(whole.ok()) << whole.error().message();
  const std::optional<testing::RomLayout> layout = testing::ReadRomLayout(whole.value().bytes);
  ASSERT_TRUE(layout.has_value());
  ASSERT_EQ(layout->starts.size(), 6u);
  // Where each frame's own bytes end, as laid out where it lies.
  const auto end_of = [&](std::size_t k) {
    const std::size_t list = CopyListSize(layout->frames[k]);
    return layout->starts[k] + list +
           LaidOutFrame(frames[k], (layout->starts[k] + list) % kBankSize)
               .value_or(std::vector<std::uint8_t>())
               .size();
  };
  // Its fields are the second frame's, as it lies in the ROM.
  const RestartFieldCounts fields =
      RestartFields(frames[1], (layout->starts[1] + kCopyListMask) % kBankSize);
  EXPECT_GT(fields[0], 0);
  EXPECT_GE(fields[1], fields[0]) << "a 60 Hz field is shorter";
  const std::vector<std::uint8_t> record = LoopRecord(pictures, 6, fields);
  const std::size_t end = end_of(5);
  EXPECT_EQ(end, layout->starts[5] + layout->frames[5].size()) << "nothing after the last";
  EXPECT_EQ(whole.value().frames, 6u);
  EXPECT_TRUE(std::equal(record.begin(), record.end(), whole.value().bytes.begin() + end));
  EXPECT_EQ(whole.value().bytes.size(), RomSizeFor(end + record.size()));
  EXPECT_EQ(whole.value().bytes_needed, RomSizeFor(end + record.size()));
  // 64 KB hold the six frames (62 KB) but not with their record: as many
  // frames as fit with their own record.
  settings.max_bytes = 64 * 1024;
  const Result<RomImage> part = BuildRom(frames, settings, &pictures);
  ASSERT_TRUE(part.ok()) << part.error().message();
  std::size_t fit = 6;
  while (end_of(fit - 1) + LoopRecord(pictures, fit).size() > 65536) --fit;
  EXPECT_LT(fit, 6u);
  EXPECT_EQ(part.value().frames, fit);
  const std::vector<std::uint8_t> part_record = LoopRecord(pictures, fit, fields);
  const std::size_t part_end = end_of(fit - 1);
  EXPECT_TRUE(
      std::equal(part_record.begin(), part_record.end(), part.value().bytes.begin() + part_end));
  EXPECT_EQ(part.value().bytes_needed, 128u * 1024);
}

// The ROM as the loader reads it, without an emulator: the frame count it
// plays (a 16-bit word: a count with its high byte lost plays 300 frames as
// 44), where the frames begin, and every frame in order as a length and its
// bytes laid out for the player where they lie, across bank ends, inside a
// ROM of whole banks that the mapper can address. Frames of their own length
// and bytes, so a misplaced one shows.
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
      EXPECT_TRUE(testing::HoldsLaidOutFrame(layout->frames[k], frames[k], layout->starts[k],
                                             testing::CopyListOfFrame(frames, k)))
          << count << ": frame " << k;
    }
    if (count >= 255) {
      EXPECT_GT(layout->frames_crossing_a_bank, 0) << count << ": some frame must cross a bank end";
    }
  }
}

}  // namespace
}  // namespace kvq::rom
