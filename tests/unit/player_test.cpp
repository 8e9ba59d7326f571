// The Z80 player on an emulated MSX2+: after every call, VRAM page 0 must hold
// exactly the decoder's image of that frame, with no two VRAM accesses closer
// than 15 T-states, within 256 bytes of stack, writing no memory outside its
// own area and touching no port but the VDP's.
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

// Plays the frames in order on one machine and checks each against the decoder.
void ExpectPlayerMatches(const std::vector<ChainFrame>& frames, const std::string& name) {
  PlayerHarness player(KVQPLAY_BIN);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(name + " frame " + std::to_string(i));
    const testing::CallReport report = player.PlayFrame(frames[i].zrt);
    ASSERT_TRUE(report.returned);
    EXPECT_EQ(report.faults, std::vector<std::string>{});
    EXPECT_LE(report.stack_bytes, 256u);
    EXPECT_EQ(player.machine().vdp().close_pairs(), 0u)
        << "shortest gap " << player.machine().vdp().shortest_gap() << " T-states";
    ASSERT_EQ(FirstDifference(player.Page0(), frames[i].pixels), "");
  }
}

struct SequenceCase {
  Scene scene;
  int frames;
  int tolerance;
};

class PlayerSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(PlayerSequence, VramEqualsTheDecodersImageAfterEveryFrame) {
  const SequenceCase& c = GetParam();
  ExpectPlayerMatches(testing::MakeChainSequence(c.scene, c.frames, c.tolerance),
                      std::string(framegen::SceneName(c.scene)));
}

// Short sequences keep the sanitizer build fast; every kind of content at the
// three tolerances still reaches every quantizer, both modes and the clamps.
INSTANTIATE_TEST_SUITE_P(
    Sequences, PlayerSequence,
    ::testing::Values(SequenceCase{Scene::kBlack, 2, 0}, SequenceCase{Scene::kBlack, 2, 8},
                      SequenceCase{Scene::kStill, 2, 0}, SequenceCase{Scene::kStill, 3, 8},
                      SequenceCase{Scene::kStill, 2, 40}, SequenceCase{Scene::kMovingShapes, 3, 0},
                      SequenceCase{Scene::kMovingShapes, 4, 8},
                      SequenceCase{Scene::kMovingShapes, 3, 40}, SequenceCase{Scene::kNoise, 2, 0},
                      SequenceCase{Scene::kNoise, 2, 8}, SequenceCase{Scene::kNoise, 2, 40},
                      SequenceCase{Scene::kFlashes, 3, 0}, SequenceCase{Scene::kFlashes, 4, 8},
                      SequenceCase{Scene::kFlashes, 3, 40}),
    [](const ::testing::TestParamInfo<SequenceCase>& param_info) {
      return std::string(framegen::SceneName(param_info.param.scene)) + "_tolerance_" +
             std::to_string(param_info.param.tolerance);
    });

// A real picture: the first frames of the sample clip, where differential
// tiles are common (moving boxes over still bars).
TEST(PlayerSampleClip, VramEqualsTheDecodersImageAfterEveryFrame) {
  const auto files = testing::ImportSampleClip(4);
  ASSERT_EQ(files.size(), 4u) << "the sample clip is missing";
  for (const int tolerance : {0, 8}) {
    ExpectPlayerMatches(testing::MakeChainSequence(files, tolerance),
                        "sample clip, tolerance " + std::to_string(tolerance));
  }
}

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
    EXPECT_TRUE(std::all_of(player.Page0().begin(), player.Page0().end(),
                            [](std::uint8_t b) { return b == 0; }));
  }
}

TEST(PlayerInterface, FitsBetweenC000hAndDFFFh) {
  PlayerHarness player(KVQPLAY_BIN);
  EXPECT_LE(player.binary_size(), 0x2000u);
  EXPECT_EQ(player.machine().ram()[testing::kPlayerAddress], 0xC3) << "a jump at C000h";
}

}  // namespace
}  // namespace kvq
