// The player's cost model against the emulated MSX2+: on every frame the
// model's count of the Z80's own work equals the emulator's to the T-state
// (the waits for the VDP's copies and the looks that find the blank changed,
// counted from the profile, taken out), and its bound is never below the
// emulator's whole count.
#include "playercost/player_cost.h"

#include <gtest/gtest.h>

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

std::uint16_t Symbol(const char* name) {
  const auto address = testing::FindPasmoSymbol(KVQPLAY_SYM, name);
  if (!address) throw std::runtime_error(std::string("no symbol ") + name);
  return *address;
}

// What the VDP's state made the emulator spend beyond the Z80's own work
// or save on it: rounds of begin_row's wait for a command (110 T each),
// looks that found the blank changed (80 T when it ended, 149 when it
// began) and solid tiles the VDP copied, counted by their first
// instructions' T-states in the profile.
struct Extras {
  std::uint16_t begin_row = Symbol("begin_row");
  std::uint16_t vr_changed = Symbol("vr_changed");
  std::uint16_t solid_copy = Symbol("solid_copy");
  std::uint16_t solid_again = Symbol("solid_again");
  std::uint16_t solid_by_cpu = Symbol("solid_by_cpu");

  std::map<std::uint16_t, std::uint64_t> const* profile = nullptr;
  std::uint64_t At(std::uint16_t address) const {
    const auto it = profile->find(address);
    return it == profile->end() ? 0 : it->second;
  }
  std::uint64_t Spent() const {
    const std::uint64_t rounds = At(begin_row) / 18;       // call poll_blank
    const std::uint64_t changes = At(vr_changed) / 14;     // ld (vr_seen),a
    const std::uint64_t rises = At(vr_changed + 14) / 12;  // push hl
    // a round a row, and one after the last row
    const std::uint64_t waits = rounds - playercost::kTileRows - 1;
    using namespace playercost::routine;
    return waits * kWaitIteration + (changes - rises) * (kPollBlankFall - kPollBlank) +
           rises * (kPollBlankRise - kPollBlank);
  }
  std::uint64_t Copies() const { return At(solid_copy) / 14; }                  // ld a,(ty8)
  std::uint64_t Recopies() const { return At(solid_again) / 5; }                // ld d,a
  std::uint64_t SolidTiles() const { return Copies() + At(solid_by_cpu) / 5; }  // ld a,c
  std::uint64_t Saved() const {
    using namespace playercost::routine;
    return (Copies() - Recopies()) * (kWriteSolidTile - kWriteSolidTileCopy) +
           Recopies() * (kWriteSolidTile - kWriteSolidTileRecopy);
  }
};

struct Played {
  int bank_moves = 0;
  std::uint64_t solid_tiles = 0;
  std::uint64_t copies = 0;    // solid tiles whose rows 1..7 the VDP copied
  std::uint64_t recopies = 0;  // of those, copies after one in the same row
};

// `whole` streams end with their last tile (random ones go on). Returns how
// often the player moved its ROM window on and how it sent its solid tiles.
Played ExpectModelMatches(const std::vector<ChainFrame>& frames, const std::string& name,
                          bool whole = true) {
  Played played;
  int& bank_moves = played.bank_moves;
  PlayerHarness player(KVQPLAY_BIN);
  player.machine().EnableProfile(true);
  Extras extras;
  playercost::Tiles coded;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(name + " frame " + std::to_string(i));
    playercost::FrameInput input;
    input.zrt = frames[i].zrt;
    input.prepare = i == 0   ? playercost::Prepare::kClear
                    : i == 1 ? playercost::Prepare::kCopy
                             : playercost::Prepare::kSpans;
    input.coded_before = coded;
    input.interrupts_enabled = true;
    input.hz = 60;  // the emulated VDP's R#9 is 0
    const playercost::FrameCost unplaced = playercost::CostFrame(input);
    player.machine().ClearProfile();
    const testing::CallReport report = player.PlayFrame(frames[i].zrt);
    EXPECT_TRUE(report.returned);
    if (!report.returned) return played;
    // Where the frame lies in the ROM decides where the window moves on.
    input.bank_offset = player.stream_offset();
    const playercost::FrameCost cost = playercost::CostFrame(input);
    coded = cost.coded;
    extras.profile = &player.machine().profile();
    const std::uint64_t own = report.tstates + extras.Saved() - extras.Spent();
    played.solid_tiles += extras.SolidTiles();
    played.copies += extras.Copies();
    played.recopies += extras.Recopies();
    EXPECT_EQ(cost.exact, own) << "coded tiles " << cost.coded_tiles;
    EXPECT_EQ(cost.bank_moves, player.stream_bank_at_return() - player.stream_bank_at_call());
    bank_moves += cost.bank_moves;
    EXPECT_GE(cost.bound, report.tstates);
    EXPECT_GE(unplaced.bound, report.tstates) << "the bound for a frame anywhere in the ROM";
    EXPECT_EQ(unplaced.exact + static_cast<std::uint64_t>(cost.bank_moves) *
                                   (playercost::routine::kNextBank - 11),
              cost.exact);
    if (!whole) continue;
    EXPECT_EQ(cost.bytes, frames[i].zrt.size());
    std::uint64_t bits = 0;
    for (const std::uint16_t b : cost.tile_bits) bits += b;
    EXPECT_EQ((bits + 7) / 8, frames[i].zrt.size());
  }
  return played;
}

#ifdef KVQ_FULL_COUNTS
constexpr int kFrames = 12;
constexpr int kRandomFrames = 8;
#else
constexpr int kFrames = 3;
constexpr int kRandomFrames = 3;
#endif

// Random bytes are a valid stream: every kind of run, both modes, the clamps
// on both sides, flag bytes ending everywhere.
TEST(PlayerCost, RandomStreamsOverRandomFrames) {
  std::mt19937 random(31);
  std::vector<Bytes> streams;
  for (int i = 0; i < kRandomFrames; ++i) {
    Bytes stream(30000);
    for (auto& byte : stream) byte = static_cast<std::uint8_t>(random());
    // Some frames mostly unchanged, so that whole flag bytes are passed over.
    if (i % 2 == 1)
      for (std::size_t k = 0; k < stream.size(); ++k)
        if (random() % 4 != 0) stream[k] = 0xFF;
    streams.push_back(std::move(stream));
  }
  // Random frames are long: they cross bank ends; the first begins a bank
  // on, where its first tile row did not fit.
  EXPECT_GT(ExpectModelMatches(testing::DecodeStreams(streams), "random", false).bank_moves, 0);
}

class PlayerCostSequence : public ::testing::TestWithParam<testing::SequenceCase> {};

TEST_P(PlayerCostSequence, ModelEqualsTheEmulator) {
  const testing::SequenceCase& c = GetParam();
  const Played played =
      ExpectModelMatches(testing::MakeChainSequence(c.scene, kFrames, c.tolerance),
                         std::string(framegen::SceneName(c.scene)));
  // Flashes have solid tiles where the VDP is idle and where it still copies
  // the next row: both ways are counted, and both ways of the copy (its
  // registers all sent, or only those a copy in the same row changed).
  if (c.scene == Scene::kFlashes && c.tolerance == 8) {
    EXPECT_GT(played.copies, 0u);
    EXPECT_LT(played.copies, played.solid_tiles);
    EXPECT_GT(played.recopies, 0u);
    EXPECT_LT(played.recopies, played.copies);
  }
}

std::vector<testing::SequenceCase> CostSequenceCases() {
#ifdef KVQ_FULL_COUNTS
  return testing::AllSequenceCases({0, 8, 24, 40});
#else
  return testing::AllSequenceCases({8});
#endif
}

INSTANTIATE_TEST_SUITE_P(Sequences, PlayerCostSequence, ::testing::ValuesIn(CostSequenceCases()),
                         [](const ::testing::TestParamInfo<testing::SequenceCase>& param_info) {
                           return testing::SequenceCaseName(param_info.param);
                         });

// The loader's schedule: frames at least floor(fields per second / fps)
// fields apart, a field 313 or 262 lines of 228 T-states.
TEST(PlayerCost, FieldsBetweenFramesAndTheTimeLeftToDecode) {
  struct Case {
    double fps;
    int hz;
    int fields;
  };
  for (const Case& c : {Case{12.5, 50, 4}, Case{25, 50, 2}, Case{24, 60, 2}, Case{30, 60, 2},
                        Case{1.3, 50, 38}, Case{100, 50, 1}, Case{50, 50, 1}, Case{15, 60, 4}}) {
    SCOPED_TRACE(std::to_string(c.fps) + " fps at " + std::to_string(c.hz) + " Hz");
    EXPECT_EQ(playercost::FieldsPerFrame(c.fps, c.hz), c.fields);
    const std::uint64_t time = static_cast<std::uint64_t>(c.fields) * playercost::FieldT(c.hz);
    EXPECT_EQ(playercost::DecodeBudget(c.fps, c.hz, 1000), time - playercost::LoaderBound(1000));
  }
  EXPECT_EQ(playercost::FieldT(50), 71'364u);
  EXPECT_EQ(playercost::FieldT(60), 59'736u);
  // Nothing is copied: the loader's part grows only with the bank ends a frame
  // may cross, and leaves most of a field even to the longest frame.
  EXPECT_EQ(playercost::LoaderBound(1001), playercost::LoaderBound(1000));
  EXPECT_LT(playercost::LoaderBound(41'856), playercost::LoaderBound(1000) + 4 * 80);
  EXPECT_GT(playercost::DecodeBudget(50, 50, 41'856), 60'000u);
}

// The second frame of a round after the restart: a frame that fills its
// budget (DecodeBudget) needs the fields between two frames, one T-state
// more a field more.
TEST(PlayerCost, FieldsAfterTheRestartAreTheDecodeAndTheLoaderRoundedUp) {
  for (const int hz : {50, 60}) {
    const std::uint64_t budget = playercost::DecodeBudget(12.5, hz, 1000);
    EXPECT_EQ(playercost::FieldsAfterRestart(budget, 1000, hz), 4);
    EXPECT_EQ(playercost::FieldsAfterRestart(budget + 1, 1000, hz), 5);
    EXPECT_EQ(playercost::FieldsAfterRestart(0, 1000, hz), 1);
  }
}

}  // namespace
}  // namespace kvq
