// The Z80 player on an emulated MSX2+: after every call, the page drawn on
// must hold exactly the decoder's image of that frame and the page shown the
// frame before, with no two VRAM accesses closer than 15 T-states, within 14
// bytes of stack, writing no memory outside its own area and touching no port
// but the VDP's.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/support/player_run.h"
#include "tests/support/sample_clip.h"

namespace kvq {
namespace {

using Bytes = std::vector<std::uint8_t>;
using framegen::Scene;
using testing::ChainFrame;
using testing::PlayerHarness;

// First differing pixel, as "x,y: player P, decoder D", or "" when equal.
std::string FirstDifference(std::span<const std::uint8_t> vram, const Bytes& pixels) {
  const auto [v, p] = std::mismatch(vram.begin(), vram.end(), pixels.begin());
  if (v == vram.end()) return "";
  const auto offset = static_cast<std::size_t>(v - vram.begin());
  return std::to_string(offset % 256) + "," + std::to_string(offset / 256) + ": player " +
         std::to_string(*v) + ", decoder " + std::to_string(*p);
}

// Plays the frames in order on one machine, as the ROM's loader does (each
// on the page not shown), and checks each against the decoder: the page drawn
// on must hold the frame, the page shown the frame before, untouched. With
// `loops`, the clip is played again from its first frame that many times.
// Returns the VRAM accesses made while a copy ran.
std::uint64_t ExpectPlayerMatches(const std::vector<ChainFrame>& frames, const std::string& name,
                                  int loops = 0) {
  PlayerHarness player(KVQPLAY_BIN);
  std::uint64_t during_commands = 0;
  for (int pass = 0; pass <= loops; ++pass) {
    player.RestartClip();
    for (std::size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(name + " frame " + std::to_string(i) + " pass " + std::to_string(pass));
      const testing::CallReport report = player.PlayFrame(frames[i].zrt);
      const auto& vdp = player.machine().vdp();
      EXPECT_TRUE(report.returned);
      EXPECT_EQ(report.faults, std::vector<std::string>{});
      EXPECT_LE(report.stack_bytes, 14u);
      EXPECT_EQ(vdp.close_pairs(), 0u) << "shortest gap " << vdp.shortest_gap() << " T-states";
      EXPECT_LE(vdp.longest_status_gap(), 16'000u) << "the blank went unwatched";
      during_commands += vdp.accesses_during_commands();
      if (!report.returned || !report.faults.empty()) return during_commands;
      if (i > 0 || pass > 0) {
        const Bytes& before = i > 0 ? frames[i - 1].pixels : frames.back().pixels;
        EXPECT_EQ(FirstDifference(player.Shown(), before), "") << "the shown page changed";
      }
      const std::string difference = FirstDifference(player.Drawn(), frames[i].pixels);
      EXPECT_EQ(difference, "");
      if (!difference.empty()) return during_commands;
    }
  }
  return during_commands;
}

// Long sequences where the code is optimised; Debug and sanitizer builds play
// every case too, only shorter.
#ifdef KVQ_FULL_COUNTS
constexpr int kLongFrames = 100;
#else
constexpr int kLongFrames = 3;
#endif

class PlayerSequence : public ::testing::TestWithParam<testing::SequenceCase> {};

TEST_P(PlayerSequence, VramEqualsTheDecodersImageAfterEveryFrame) {
  const testing::SequenceCase& c = GetParam();
  ExpectPlayerMatches(testing::MakeChainSequence(c.scene, kLongFrames, c.tolerance),
                      std::string(framegen::SceneName(c.scene)));
}

// Every kind of content the generator makes at four tolerances: every
// quantizer, both modes, the clamps, and tiles at every place in VRAM.
INSTANTIATE_TEST_SUITE_P(Sequences, PlayerSequence,
                         ::testing::ValuesIn(testing::AllSequenceCases({0, 8, 24, 40})),
                         [](const ::testing::TestParamInfo<testing::SequenceCase>& param_info) {
                           return testing::SequenceCaseName(param_info.param);
                         });

// A real picture: the sample clip, where differential tiles are common
// (moving boxes over still bars).
TEST(PlayerSampleClip, VramEqualsTheDecodersImageAfterEveryFrame) {
  const auto files = testing::ImportSampleClip(kLongFrames);
  ASSERT_EQ(files.size(), static_cast<std::size_t>(kLongFrames)) << "the sample clip is missing";
  for (const int tolerance : {0, 8}) {
    ExpectPlayerMatches(testing::MakeChainSequence(files, tolerance),
                        "sample clip, tolerance " + std::to_string(tolerance));
  }
}

// Played twice over, as --loop plays it: the first frame again on a page that
// holds the last one, then the second over the first. VRAM accesses go on
// while the VDP copies, and keep their distance then too.
TEST(PlayerSampleClip, LoopsWithEveryFrameRightAndAccessesWhileTheVdpCopies) {
  const auto files = testing::ImportSampleClip(4);
  ASSERT_EQ(files.size(), 4u) << "the sample clip is missing";
  EXPECT_GT(ExpectPlayerMatches(testing::MakeChainSequence(files, 8), "sample clip looped", 2),
            1000u);
}

// ZRT sequences kept in tests/data (NAME/frame0000.zrt, ...) that showed
// player faults:
//   bank_end  differential tiles whose last row ends a 16 KB bank of VRAM
//             (column 31 of tile rows 7, 15 and 23): reading their reference
//             carries the VDP's address counter into R#14, and the tile must
//             still be written into its own bank (make_bank_end_fixture.sh);
//   still_8   two frames of a still picture with a moving box at tolerance 8.
struct FixtureCase {
  const char* name;
  int frames;
};

class PlayerFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(PlayerFixture, VramEqualsTheDecodersImageAfterEveryFrame) {
  const FixtureCase& c = GetParam();
  const std::string folder = std::string(KVQ_TEST_DATA) + "/" + c.name + "/";
  std::vector<Bytes> streams;
  for (int i = 0; i < c.frames; ++i) {
    const std::string name = "frame000" + std::to_string(i) + ".zrt";
    streams.push_back(framegen::ReadFileBytes(folder + name));
    ASSERT_FALSE(streams.back().empty()) << name << " is missing";
  }
  ExpectPlayerMatches(testing::DecodeStreams(streams), c.name);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PlayerFixture,
                         ::testing::Values(FixtureCase{"bank_end", 6}, FixtureCase{"still_8", 2}),
                         [](const ::testing::TestParamInfo<FixtureCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// A first tile's bytes, then 767 unchanged tiles whose first `pending` flag
// bits complete the last byte given.
Bytes ThenUnchanged(Bytes first_tile, int pending) {
  first_tile.back() |= static_cast<std::uint8_t>((1 << pending) - 1);
  const int rest = 767 - pending;
  first_tile.insert(first_tile.end(), static_cast<std::size_t>(rest / 8), 0xFF);
  if (rest % 8 != 0) first_tile.push_back(static_cast<std::uint8_t>(0xFF << (8 - rest % 8)));
  return first_tile;
}

TEST(PlayerStreams, WorkedExamplesOfTheFormat) {
  // Flat tile Y = 16; a 16-code chroma column; the four-quantizer tile.
  const std::vector<Bytes> streams{
      ThenUnchanged({0x00, 0x81, 0x02, 0x05, 0x0F}, 4),
      ThenUnchanged({0x01, 0x60, 0x19, 0x08, 0x2A, 0x44, 0x40, 0x81, 0xC1}, 1),
      ThenUnchanged(
          {0x60, 0x38, 0x12, 0x34, 0x56, 0x75, 0x0A, 0x60, 0xB3, 0x60, 0x12, 0x1B, 0xE5, 0x30}, 4),
  };
  for (std::size_t i = 0; i < streams.size(); ++i) {
    // Each example as the first frame, then once more on top of the others.
    ExpectPlayerMatches(testing::DecodeStreams({streams[i]}), "example " + std::to_string(i));
  }
  ExpectPlayerMatches(testing::DecodeStreams(streams), "examples in a row");
}

// Random bytes are a valid stream: about half the tiles coded with random
// modes, quantizers, states and codes, differential ones against an earlier
// random frame, with sums far outside the clamps.
TEST(PlayerStreams, RandomStreamsOverRandomFrames) {
  std::mt19937 random(12);
  std::vector<Bytes> streams;
  for (int i = 0; i < 4; ++i) {
    Bytes stream(20000);
    for (auto& byte : stream) byte = static_cast<std::uint8_t>(random());
    streams.push_back(std::move(stream));
  }
  ExpectPlayerMatches(testing::DecodeStreams(streams), "random");
}

TEST(PlayerInterface, LeavesTheInterruptStateAsItFoundIt) {
  const Bytes unchanged(96, 0xFF);
  for (const bool enabled : {false, true}) {
    PlayerHarness player(KVQPLAY_BIN);
    const testing::CallReport report = player.PlayFrame(unchanged, enabled);
    ASSERT_TRUE(report.returned);
    EXPECT_EQ(report.interrupts_enabled_at_return, enabled);
    EXPECT_TRUE(std::all_of(player.Drawn().begin(), player.Drawn().end(),
                            [](std::uint8_t b) { return b == 0; }));
  }
}

TEST(PlayerInterface, FitsBetweenC000hAndE7FFh) {
  PlayerHarness player(KVQPLAY_BIN);
  EXPECT_LE(player.binary_size(), 0x2800u);
  EXPECT_EQ(player.machine().ram()[testing::kPlayerAddress], 0xC3) << "a jump at C000h";
}

}  // namespace
}  // namespace kvq
