// Budgeted streams on the emulated MSX2+, played as the ROM plays them (the
// first frame copied to both pages before the second): the Z80 player reads
// them as any other (the page drawn is the decoder's image, no fault), and
// its time on every frame after the first, the waits for the VDP and the
// blank's looks included, stays within the budget the compressor held the
// frame to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ratecontrol/rate_compressor.h"
#include "tests/support/frame_gen.h"
#include "tests/support/player_run.h"

namespace kvq::rate {
namespace {

#ifdef KVQ_FULL_COUNTS
constexpr int kFrames = 16;
#else
constexpr int kFrames = 3;
#endif

struct SceneCase {
  framegen::Scene scene;
  std::uint64_t tstates;
};

TEST(RatePlayer, TheFramesPlayAsDecodedWithinTheirBudget) {
  for (const SceneCase& c : {SceneCase{framegen::Scene::kMovingShapes, 300'000},
                             SceneCase{framegen::Scene::kPan, 300'000}}) {
    SCOPED_TRACE(std::string(framegen::SceneName(c.scene)));
    RateBudgets budgets;
    budgets.tstates = c.tstates;
    budgets.hz = 60;  // the emulated VDP's R#9 is 0
    RateCompressor compressor(budgets, CompressorOptions{2});
    Transcoder transcoder;
    std::vector<std::vector<std::uint8_t>> streams;
    for (int i = 0; i < kFrames; ++i) {
      const std::span<const std::uint8_t> kvq =
          compressor.CompressFrame(framegen::MakeS12Frame(c.scene, i));
      const std::span<const std::uint8_t> zrt = transcoder.TranscodeFrame(kvq);
      streams.emplace_back(zrt.begin(), zrt.end());
      EXPECT_FALSE(compressor.last().over()) << "frame " << i;
      EXPECT_GT(compressor.last().figures.tiles_coded, 0) << "frame " << i;
      compressor.KeepReconstruction();
    }
    const std::vector<testing::ChainFrame> frames = testing::DecodeStreams(streams);
    testing::PlayerHarness player(KVQPLAY_BIN);
    for (int i = 0; i < kFrames; ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      const testing::ChainFrame& frame = frames[static_cast<std::size_t>(i)];
      const testing::CallReport report = player.PlayFrame(frame.zrt, false);
      ASSERT_TRUE(report.returned);
      EXPECT_TRUE(report.faults.empty()) << report.faults.front();
      const std::span<const std::uint8_t> drawn = player.Drawn();
      EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), frame.pixels.begin(), frame.pixels.end()));
      if (i > 0) {
        EXPECT_LE(report.tstates, c.tstates);
      } else {
        player.CopyFirstFrameAcross();
      }
    }
  }
}

}  // namespace
}  // namespace kvq::rate
