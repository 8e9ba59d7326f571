// kvqpack under budgets: every frame after the first fits the player's time
// between its blanks, every frame its bytes, the sequence its total; every
// stream decodes to the reconstruction kept as the reference (what the
// player shows); frames that cannot fit are coded as cheaply as possible and
// said to be over; and the trials kept across tolerances code exactly as
// fresh searches do.
#include "ratecontrol/rate_compressor.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "decode/decoder.h"
#include "tests/support/frame_gen.h"
#include "transcode/transcoder.h"

namespace kvq::rate {
namespace {

using framegen::Scene;

#ifdef KVQ_FULL_COUNTS
constexpr int kFrames = 24;
#else
constexpr int kFrames = 4;
#endif

struct Played {
  std::vector<RateFrame> frames;
  std::vector<std::size_t> bytes;
  std::vector<std::vector<std::uint8_t>> streams;
  std::vector<std::uint64_t> frame_tstates;  // decode_frame's bound and the loader's
};

// Codes `count` frames of `scene` under `budgets` and checks each stream as
// the player takes it: decoded, it is the compressor's reconstruction, and
// the model's cost of it (counted here, apart from the compressor) is the
// one reported.
Played PlayBudgeted(const std::function<std::vector<std::uint8_t>(int)>& frame_of, int count,
                    const RateBudgets& budgets) {
  RateCompressor compressor(budgets, CompressorOptions{2});
  Decoder decoder;
  Transcoder transcoder;
  PlayerTrack track(budgets.hz);
  Played played;
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const std::vector<std::uint8_t> s12 = frame_of(i);
    const std::span<const std::uint8_t> kvq = compressor.CompressFrame(s12);
    const std::vector<std::uint8_t> zrt(transcoder.TranscodeFrame(kvq).begin(),
                                        transcoder.TranscodeFrame(kvq).end());
    EXPECT_EQ(zrt.size(), kvq.size());
    const playercost::FrameCost cost = track.Cost(zrt);
    decoder.Decode(zrt);
    EXPECT_TRUE(decoder.output().bytes == compressor.reconstruction().bytes);
    const RateFrame& frame = compressor.last();
    EXPECT_EQ(frame.figures.bytes, kvq.size());
    EXPECT_EQ(frame.figures.player_tstates, cost.bound);
    EXPECT_EQ(frame.figures.tiles_coded, cost.coded_tiles);
    played.frames.push_back(frame);
    played.bytes.push_back(kvq.size());
    played.streams.emplace_back(kvq.begin(), kvq.end());
    played.frame_tstates.push_back(cost.bound + playercost::LoaderBound(kvq.size()));
    compressor.KeepReconstruction();
    decoder.KeepOutput();
    track.Advance(cost);
  }
  return played;
}

Played PlayBudgeted(Scene scene, int count, const RateBudgets& budgets) {
  return PlayBudgeted([scene](int i) { return framegen::MakeS12Frame(scene, i); }, count, budgets);
}

// At 12.5 fps the frame costed whole can take more than its tiles' sum
// (the 21st frame of the moving shapes): it is chosen again with less room,
// not left with every tile unchanged.
TEST(RateCompressor, EveryFrameAfterTheFirstFitsItsBlanks) {
  struct Case {
    FrameRate fps;
    int hz;
  };
  for (const Case c : {Case{{3, 1}, 50}, Case{{3, 1}, 60}, Case{{25, 2}, 50}}) {
    SCOPED_TRACE(std::to_string(c.fps.numerator) + "/" + std::to_string(c.fps.denominator) +
                 " fps at " + std::to_string(c.hz) + " Hz");
    RateBudgets budgets;
    budgets.fps = c.fps;
    budgets.hz = c.hz;
    const int hz = c.hz;
    const Played played = PlayBudgeted(Scene::kMovingShapes, kFrames, budgets);
    EXPECT_EQ(played.frames[0].time_allowed, RateBudgets::kNone);  // shown before the clock
    for (std::size_t k = 1; k < played.frames.size(); ++k) {
      SCOPED_TRACE("frame " + std::to_string(k));
      const std::uint64_t time = FrameTime(k, *budgets.fps, hz);
      EXPECT_EQ(played.frames[k].time_allowed, time);
      EXPECT_LE(played.frame_tstates[k], time);
      EXPECT_FALSE(played.frames[k].over());
      // Something moved and something was coded: the budget was used.
      EXPECT_GT(played.frames[k].figures.tiles_coded, 0);
    }
  }
}

TEST(RateCompressor, TheSchedulesIntervalsAreTheLoaders) {
  // 60 Hz at 25 fps: 2, 3, 2, 3, 2 fields.
  const FrameRate rate{25, 1};
  std::vector<std::uint64_t> fields;
  for (std::uint64_t k = 1; k <= 5; ++k) fields.push_back(FrameTime(k, rate, 60) / 59'736);
  EXPECT_EQ(fields, (std::vector<std::uint64_t>{2, 3, 2, 3, 2}));
  EXPECT_EQ(FrameTime(1, FrameRate{25, 2}, 50), 4 * playercost::FieldT(50));  // 12.5 fps
  EXPECT_EQ(DueField(10, FrameRate{13, 10}, 50), 385u);                       // 1.3 fps
}

TEST(RateCompressor, BudgetsCombineAndBytesHoldForTheFirstFrameToo) {
  RateBudgets budgets;
  budgets.bytes = 1500;
  budgets.tstates = 1'500'000;
  const Played played = PlayBudgeted(Scene::kPan, kFrames, budgets);
  for (std::size_t k = 0; k < played.frames.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    EXPECT_LE(played.bytes[k], 1500u);
    const std::uint64_t tstates = played.frames[k].figures.player_tstates;
    if (k > 0) {
      EXPECT_LE(tstates, 1'500'000u);
    }
    // A pan changes more than either allows: one of them binds.
    if (k > 1) {
      EXPECT_TRUE(played.bytes[k] > 1350 || tstates > 1'350'000)
          << played.bytes[k] << " " << tstates;
    }
  }
  // The first frame is not held to the T-states.
  EXPECT_GT(played.frames[0].figures.player_tstates, 1'500'000u);
}

TEST(RateCompressor, TheTotalIsSpreadAndHolds) {
  RateBudgets budgets;
  budgets.frames = kFrames;
  budgets.total_bytes = 2000 * kFrames;
  const Played played = PlayBudgeted(Scene::kMovingShapes, kFrames, budgets);
  std::uint64_t total = 0;
  for (const std::size_t b : played.bytes) total += b;
  EXPECT_LE(total, budgets.total_bytes);
  EXPECT_GT(total, budgets.total_bytes * 3 / 4);
}

// A total at which every frame can take the most a frame can be binds
// nothing: the streams are those of the time budget alone. Under a total
// that binds, the account spends nearly all of it: the bytes left over at
// the end are what a frame takes in doubt, not a floor kept for frames that
// never came.
TEST(RateCompressor, AGenerousTotalGivesTheBestQualityAndATightOneIsSpent) {
  RateBudgets budgets;
  budgets.fps = FrameRate{25, 2};
  budgets.frames = kFrames;
  const Played alone = PlayBudgeted(Scene::kMovingShapes, kFrames, budgets);
  std::uint64_t wanted = 0;
  for (const std::size_t b : alone.bytes) wanted += b;

  budgets.total_bytes = static_cast<std::uint64_t>(kFrames) * kMaxFrameStreamBytes;
  const Played generous = PlayBudgeted(Scene::kMovingShapes, kFrames, budgets);
  EXPECT_TRUE(generous.streams == alone.streams);

  budgets.total_bytes = wanted * 3 / 4;
  const Played tight = PlayBudgeted(Scene::kMovingShapes, kFrames, budgets);
  std::uint64_t spent = 0;
  for (const std::size_t b : tight.bytes) spent += b;
  EXPECT_LE(spent, budgets.total_bytes);
  EXPECT_GT(spent, budgets.total_bytes * 95 / 100) << "of " << wanted << " wanted";
}

// A calm stretch saves for a busy one: a still picture, then a pan, under
// a total of 3000 bytes a frame. Of what the first frame leaves, the still
// frames take less than their even share and the pan more.
TEST(RateCompressor, ACalmStretchSavesForABusyOne) {
  constexpr int kCount = kFrames < 8 ? 8 : kFrames;
  constexpr int kCalm = kCount / 2;
  RateBudgets budgets;
  budgets.frames = kCount;
  budgets.total_bytes = 3000 * kCount;
  const Played played = PlayBudgeted(
      [](int i) {
        return i < kCalm ? framegen::MakeS12Frame(Scene::kStill, 0)
                         : framegen::MakeS12Frame(Scene::kPan, i - kCalm);
      },
      kCount, budgets);
  std::uint64_t calm = 0, busy = 0, total = 0;
  for (int k = 0; k < kCount; ++k) {
    const std::size_t bytes = played.bytes[static_cast<std::size_t>(k)];
    total += bytes;
    if (k > 0) (k < kCalm ? calm : busy) += bytes;
  }
  EXPECT_LE(total, budgets.total_bytes);
  const std::uint64_t left = budgets.total_bytes - played.bytes[0];
  EXPECT_LT(calm, left * (kCalm - 1) / (kCount - 1));
  EXPECT_GT(busy, left * (kCount - kCalm) / (kCount - 1));
}

// A budget below the cheapest coding: every tile unchanged, and the excess said.
TEST(RateCompressor, BelowTheCheapestCodingEveryTileIsLeftAndTheExcessTold) {
  RateBudgets budgets;
  budgets.bytes = 50;
  budgets.tstates = 1000;
  const Played played = PlayBudgeted(Scene::kNoise, 3, budgets);
  for (std::size_t k = 0; k < played.frames.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    const RateFrame& f = played.frames[k];
    EXPECT_EQ(played.bytes[k], kUnchangedFrameBytes);
    EXPECT_EQ(f.bytes_over, kUnchangedFrameBytes - 50);
    EXPECT_EQ(f.figures.tiles_coded, 0);
    EXPECT_EQ(f.figures.tiles_stale, kTileCount);  // noise: nothing shown is right
    EXPECT_EQ(f.tstates_over, k == 0 ? 0 : f.figures.player_tstates - 1000);
  }
}

// The reference is what the player shows: a still picture under a tight
// budget is built up frame by frame, the stale tiles taken in turn.
TEST(RateCompressor, StaleTilesAreTakenUpInTheFramesAfter) {
  RateBudgets budgets;
  budgets.bytes = 2000;
  const Played played = PlayBudgeted(Scene::kStill, kFrames, budgets);
  for (std::size_t k = 1; k < played.frames.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    EXPECT_GT(played.frames[k].figures.Psnr(), played.frames[k - 1].figures.Psnr());
  }
  EXPECT_LT(played.frames.back().figures.tiles_stale, played.frames[0].figures.tiles_stale);
}

// The trials kept across tolerances (largest first, as the rate compressor
// codes them) give exactly the fields and reconstruction of fresh searches.
TEST(RateCompressor, KeptTrialsCodeAsFreshSearches) {
  std::mt19937 random(7);
  RunCoder kept, fresh;
  kept.KeepTrials();
#ifdef KVQ_FULL_COUNTS
  constexpr int kRuns = 4000;
#else
  constexpr int kRuns = 300;
#endif
  for (int run = 0; run < kRuns; ++run) {
    const int n = run % 2 == 0 ? kChromaRunLength : kLumaRunLength;
    const RunMode mode = run % 3 == 0 ? RunMode::kDifferential : RunMode::kAbsolute;
    std::array<std::int32_t, kLumaRunLength + 1> values{};  // the start, then n samples
    int value = static_cast<int>(random() % 128) + 64;
    const int spread = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i <= n; ++i) {
      value = std::clamp(value + static_cast<int>(random() % (2 * spread + 1)) - spread, 0, 255);
      values[static_cast<std::size_t>(i)] = value * 256;
    }
    for (auto it = kToleranceLadder.rbegin(); it != kToleranceLadder.rend(); ++it) {
      SCOPED_TRACE("run " + std::to_string(run) + " tolerance " + std::to_string(*it));
      kept.set_tolerance(*it);
      fresh.set_tolerance(*it);
      std::array<std::int32_t, kLumaRunLength + 1> a = values, b = values;
      std::array<std::uint8_t, kLumaRunLength> codes_a{}, codes_b{};
      int state_a = 0, state_b = 0;
      FieldList list_a, list_b;
      const auto length = static_cast<std::size_t>(n);
      const int width_a =
          kept.CodeRun(values[0], std::span(a).subspan(1, length), codes_a, state_a, list_a, mode);
      const int width_b =
          fresh.CodeRun(values[0], std::span(b).subspan(1, length), codes_b, state_b, list_b, mode);
      ASSERT_EQ(width_a, width_b);
      EXPECT_EQ(list_a.cost(), list_b.cost());
      EXPECT_EQ(a, b);
      if (width_a > 0) {
        EXPECT_EQ(state_a, state_b);
        EXPECT_EQ(codes_a, codes_b);
      }
    }
  }
}

}  // namespace
}  // namespace kvq::rate
