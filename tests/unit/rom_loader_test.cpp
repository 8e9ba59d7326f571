// The ROM demo's own start-up and loader (kvqboot, kvqload) run on the
// emulated MSX2+ with its slots and the cartridge's ASCII16 mapper, over a
// ROM that kvqrom's packer made: when the player is called, HL and the
// window at 4000h must show the frame where it lies in the ROM, laid out for
// the player (its first segment's bank), page 2 must be RAM (the player's
// tables), after each frame is shown the page shown must equal the decoder's
// image, and the run must read no bank the ROM does not have. The frames are
// padded so that their lengths and bytes meet bank ends in every way the
// loader can get wrong, and one frame's bytes cross three bank ends, as the
// player must follow; the player ignores bytes after a frame's last tile,
// the loader must step over them. A ROM that loops
// restarts from its loop record: the first frame is written on the page
// drawn (no player call), right as the decoder's image, within the model's
// bound, and once it shows on the other page too, so that the frames after
// it are played as in the first round.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/frame_image.h"
#include "playercost/player_cost.h"
#include "tests/support/player_run.h"
#include "tests/support/rom_layout.h"
#include "z80/rom_image.h"

namespace kvq {
namespace {

using testing::ChainFrame;
using testing::MsxMachine;

constexpr std::uint16_t kFirstMark = 0xF000;  // DONE, then SHOWN, LATE, DRAWN_PAGE
constexpr std::uint16_t kShown = 0xF003;
constexpr std::uint16_t kDrawnPage = 0xF007;
constexpr std::uint16_t kSpansAt = 0xC00F;         // the player's spans_at
constexpr std::uint16_t kExpandedSlots = 0xFCC1;   // the BIOS's EXPTBL
constexpr std::uint16_t kVdpR9Copy = 0xFFE8;       // the BIOS's RG9SAV
constexpr std::uint64_t kFrameLimit = 20'000'000;  // T-states to a frame's next step

// Where frame k + 1 begins in the ROM (the last place: where the last frame
// ends), for a clip of moving shapes: frame 0's bytes cross a bank end,
// frame 1's length is split by one, frame 1 ends on one, frame 3's length
// ends on one. The frames after it take up part of bank 4: a ROM of four
// banks, a power of two, would leave them out.
constexpr std::array<std::size_t, 3> kMovingPlaces = {0x7FFF, 0xC000, 0xFFFE};
// For a looping clip of moving shapes: its loop record begins 16 bytes before
// a bank end (its spans cross it) and its runs cross the next.
constexpr std::array<std::size_t, 6> kLoopingPlaces = {0x7FFF,  0xC000,  0xFFFE,
                                                       0x13000, 0x16000, 0x1BFF0};
// For a noise frame (every tile coded, 41 KB, 44 KB laid out) and three unchanged ones after
// it: the noise frame's bytes cross three bank ends, so the player moves
// its window on three times in one frame; frame 2's length is split by a
// bank end, and the last frame ends on the end of bank 4.
constexpr std::array<std::size_t, 4> kNoisePlaces = {0xD800, 0xFFFF, 0x12000, 0x14000};

std::uint16_t Symbol(const char* name) {
  const std::optional<std::uint16_t> address = testing::FindPasmoSymbol(KVQLOAD_SYM, name);
  if (!address) throw std::runtime_error(std::string("no ") + name + " in " KVQLOAD_SYM);
  return *address;
}

// A frame's copy list and the frame laid out for the player from `at`
// (where its length lies) on.
std::vector<std::uint8_t> LaidOut(std::vector<std::uint8_t> list,
                                  std::span<const std::uint8_t> frame, std::size_t at) {
  const std::size_t list_at = (at + 2) % rom::kBankSize;
  const auto laid = list_at + list.size() < rom::kBankSize
                        ? rom::LaidOutFrame(frame, list_at + list.size())
                        : std::nullopt;
  if (!laid) throw std::runtime_error("a frame's first row does not fit where it goes");
  list.insert(list.end(), laid->begin(), laid->end());
  return list;
}

// What the loader gives the player to bring across before frame k >= 2.
playercost::Spans CopySpansOf(const std::vector<std::vector<std::uint8_t>>& frames, std::size_t k) {
  playercost::FrameInput input;
  input.zrt = frames[k - 1];
  const playercost::Tiles before = playercost::CostFrame(input).coded;
  input.zrt = frames[k];
  return playercost::CopySpans(before, playercost::CostFrame(input).coded);
}

// The chain's frames, each padded with bytes of its own after its last tile
// to meet its place as kvqrom lays it out.
std::vector<std::vector<std::uint8_t>> PlacedFrames(const std::vector<ChainFrame>& chain,
                                                    std::span<const std::size_t> places,
                                                    bool loop) {
  std::vector<std::vector<std::uint8_t>> frames, zrts;
  for (const ChainFrame& frame : chain) zrts.push_back(frame.zrt);
  std::size_t at = rom::StartupBlock(loop).size();
  for (std::size_t k = 0; k < chain.size(); ++k) {
    std::vector<std::uint8_t> frame = chain[k].zrt;
    const std::vector<std::uint8_t> list = testing::CopyListOfFrame(zrts, k);
    if (k < places.size()) {
      const std::size_t laid = 2 + LaidOut(list, frame, at).size();
      if (at + laid > places[k])
        throw std::runtime_error("frame " + std::to_string(k) + " ends at " +
                                 std::to_string(at + laid) + ", past its place");
      for (std::size_t i = 0; i < places[k] - at - laid; ++i)
        frame.push_back(static_cast<std::uint8_t>(i * 37 + k));
    }
    at += 2 + LaidOut(list, frame, at).size();
    frames.push_back(std::move(frame));
  }
  return frames;
}

// Two noise frames: a loop whose restart writes every tile.
std::vector<ChainFrame> TwoNoiseFrames() {
  const std::vector<std::vector<std::uint8_t>> files = {
      framegen::MakeS12Frame(framegen::Scene::kNoise, 0),
      framegen::MakeS12Frame(framegen::Scene::kNoise, 1)};
  return testing::MakeChainSequence(files, 8);
}

// A noise frame, then three of its own reconstruction: unchanged frames, 96
// bytes each, that take the player no time.
std::vector<ChainFrame> NoiseThenUnchanged() {
  const std::vector<std::vector<std::uint8_t>> noise = {
      framegen::MakeS12Frame(framegen::Scene::kNoise, 0)};
  const std::vector<std::uint8_t> pixels = testing::MakeChainSequence(noise, 8)[0].pixels;
  std::vector<std::uint8_t> rebuilt(noise[0].begin(), noise[0].begin() + kS12HeaderSize);
  rebuilt.insert(rebuilt.end(), pixels.begin(), pixels.end());
  const std::vector<std::vector<std::uint8_t>> files = {noise[0], rebuilt, rebuilt, rebuilt};
  return testing::MakeChainSequence(files, 8);
}

void CheckShownPage(MsxMachine& machine, const std::vector<std::uint8_t>& pixels) {
  const std::size_t page = machine.ram()[kDrawnPage] & 1;
  const auto shown_page =
      machine.vdp().vram().begin() + static_cast<std::ptrdiff_t>(page * testing::kPageBytes);
  ASSERT_TRUE(std::equal(pixels.begin(), pixels.end(), shown_page))
      << "page " << page << " differs from the decoder's image";
}

// From the last frame shown to the restart's first frame drawn (run_to_drawn):
// written without the player (the VDP copying some rows meanwhile, which the
// machine faults a CPU write into), no two VRAM writes closer than the VDP
// allows, a look at the blank at least every 16,000 T-states, within the
// model's bound of the restart and a frame's loader work. Then the page drawn is the
// first frame's (CheckShownPage, once it shows).
template <typename RunToDrawn>
std::uint64_t CheckRestart(MsxMachine& machine, const rom::LoopPictures& pictures,
                           std::size_t frames, RunToDrawn run_to_drawn) {
  const std::vector<int> runs = rom::LoopRuns(pictures, frames);
  std::vector<int> copy_rows;
  for (const rom::RowCopy& copy : rom::LoopCopies(pictures, frames))
    copy_rows.push_back(static_cast<int>(copy.rows));
  machine.vdp().ResetTiming();
  const std::uint64_t from = machine.clock();
  if (!run_to_drawn()) {
    ADD_FAILURE() << "the restart is not drawn";
    return 0;
  }
  const std::uint64_t restart = machine.clock() - from;
  EXPECT_EQ(machine.vdp().close_pairs(), 0u) << "VRAM writes closer than 15 T-states";
  EXPECT_LE(machine.vdp().longest_status_gap(), 16'000u);
  const int tiles = std::accumulate(runs.begin(), runs.end(), 0);
  EXPECT_LE(restart, playercost::LoopWriteBound(runs, copy_rows, true) + playercost::LoaderBound(0))
      << runs.size() << " runs of " << tiles << " tiles";
  EXPECT_GE(restart, std::uint64_t{8 * 8 * 19} * static_cast<std::uint64_t>(tiles));
  const std::vector<std::uint8_t>& first = pictures.first;
  const std::size_t page = machine.ram()[kDrawnPage] & 1;
  const auto drawn =
      machine.vdp().vram().begin() + static_cast<std::ptrdiff_t>(page * testing::kPageBytes);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), drawn))
      << "the restart is not the first frame";
  return restart;
}

// After the restart's frame has shown, up to the next frame's call: the
// record written again, on the other page, so that both hold the first frame
// and the player's spans are empty (nothing to bring across), with the VDP's
// timing kept and within the model's bound of the write and a frame's loader
// work.
void CheckSecondWrite(MsxMachine& machine, const rom::LoopPictures& pictures, std::size_t frames,
                      std::uint64_t tstates, std::size_t next_bytes) {
  const std::vector<int> runs = rom::LoopRuns(pictures, frames);
  std::vector<int> copy_rows;
  for (const rom::RowCopy& copy : rom::LoopCopies(pictures, frames))
    copy_rows.push_back(static_cast<int>(copy.rows));
  EXPECT_EQ(machine.vdp().close_pairs(), 0u) << "VRAM writes closer than 15 T-states";
  EXPECT_LE(machine.vdp().longest_status_gap(), 16'000u);
  EXPECT_LE(tstates, playercost::LoopWriteBound(runs, copy_rows, false) +
                         playercost::LoaderBound(next_bytes));
  const std::vector<std::uint8_t>& first = pictures.first;
  for (std::size_t page = 0; page < 2; ++page) {
    const auto at =
        machine.vdp().vram().begin() + static_cast<std::ptrdiff_t>(page * testing::kPageBytes);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), at)) << "page " << page;
  }
  const std::uint16_t spans =
      static_cast<std::uint16_t>(machine.Peek(kSpansAt) | machine.Peek(kSpansAt + 1) << 8);
  for (std::uint16_t i = 0; i < 48; ++i)
    EXPECT_EQ(machine.Peek(static_cast<std::uint16_t>(spans + i)), 0xFF) << "span byte " << i;
}

struct Slots {
  int rom = 0;
  int ram = 0;
  std::uint8_t psl = 0;  // as the BIOS calls the cartridge: ROM in page 1, RAM in page 3
};

struct Case {
  const char* name;
  Slots slots;
  bool loop;
  const std::vector<ChainFrame>* chain;
  std::span<const std::size_t> places;
};

// Plays the ROM until `frames_to_show` frames have shown, checking each copy
// and each frame shown (`at_drawn` is called with the frames shown once each
// frame the player draws is drawn); then, for a ROM that does not loop, that
// it stops.
void PlayRom(const Case& c, std::size_t frames_to_show,
             const std::function<void(MsxMachine&, std::size_t)>& at_drawn = {}) {
  const std::vector<ChainFrame>& chain = *c.chain;
  const std::vector<std::vector<std::uint8_t>> frames = PlacedFrames(chain, c.places, c.loop);
  rom::RomSettings settings;
  settings.rate = {60, 1};
  settings.loop = c.loop;
  rom::LoopPictures pictures;
  for (const ChainFrame& frame : chain) pictures.Add(frame.pixels);
  const Result<rom::RomImage> rom = rom::BuildRom(frames, settings, &pictures);
  ASSERT_TRUE(rom.ok()) << rom.error().message();
  ASSERT_EQ(rom.value().frames, frames.size());
  const std::vector<std::uint8_t>& bytes = rom.value().bytes;
  const auto boot = static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8);

  MsxMachine machine;
  machine.InsertRom(testing::Ascii16Rom(bytes), c.slots.rom, c.slots.ram, c.slots.psl);
  auto& ram = machine.ram();
  ram[kExpandedSlots + static_cast<std::size_t>(c.slots.ram)] = 0;
  ram[kVdpR9Copy] = 0;                               // 60 Hz
  machine.AllowWrites(0x0000, testing::kTablesEnd);  // the player's tables, the loader's marks
  machine.Start(boot, kFirstMark);

  const std::array<std::uint16_t, 3> stops = {testing::kPlayerAddress, Symbol("frame_shown"),
                                              Symbol("frame_decoded")};
  std::uint64_t first_frame_tstates = 0;  // the player's, in the first round
  const auto run_to = [&](std::uint16_t stop) {
    std::vector<std::string> faults;
    const std::optional<std::uint16_t> reached = machine.RunUntil(stops, kFrameLimit, faults);
    EXPECT_EQ(faults, std::vector<std::string>());
    return reached == stop;
  };
  // Where each frame's first segment byte lies in the ROM.
  std::vector<std::size_t> starts;
  for (std::size_t k = 0, at = rom::StartupBlock(c.loop).size(); k < frames.size(); ++k) {
    starts.push_back(at + 2);
    at += 2 + LaidOut(testing::CopyListOfFrame(frames, k), frames[k], at).size();
  }
  constexpr std::size_t kBank = testing::Ascii16Rom::kBankSize;
  std::uint64_t restart_shown = 0;  // the clock when a restart's frame showed
  for (std::size_t shown = 0; shown < frames_to_show; ++shown) {
    const std::size_t k = shown % frames.size();
    SCOPED_TRACE(std::string(c.name) + ", frame " + std::to_string(shown));
    if (shown >= frames.size() && k == 0) {
      const std::uint64_t restart =
          CheckRestart(machine, pictures, frames.size(), [&] { return run_to(stops[2]); });
      EXPECT_LT(restart, first_frame_tstates / 4) << "the restart takes as long as a decode";
      ASSERT_TRUE(run_to(stops[1])) << "the restart is not shown";
      CheckShownPage(machine, chain[k].pixels);
      restart_shown = machine.clock();
      machine.vdp().ResetTiming();
      continue;
    }
    ASSERT_TRUE(run_to(stops[0])) << "the player is not called";
    if (shown > frames.size() && k == 1) {
      CheckSecondWrite(machine, pictures, frames.size(), machine.clock() - restart_shown,
                       frames[k].size());
    }
    const std::array<std::size_t, 2> banks = machine.rom().shown();
    EXPECT_EQ(banks[0], starts[k] / kBank);
    EXPECT_EQ(ram[testing::kStreamBank], banks[0]);
    EXPECT_EQ(machine.primary_slots() >> 4 & 3, c.slots.ram) << "page 2 is not the RAM";
    // Its copy list in the player's spans, and its bytes after it as far as
    // the window reaches.
    const std::vector<std::uint8_t> list = testing::CopyListOfFrame(frames, k);
    const playercost::Spans spans = k < 2 ? playercost::Spans{} : CopySpansOf(frames, k);
    const std::uint16_t spans_at =
        static_cast<std::uint16_t>(ram[kSpansAt] | ram[kSpansAt + 1] << 8);
    for (std::size_t row = 0; row < spans.size(); ++row) {
      EXPECT_EQ(ram[spans_at + 2 * row], spans[row].first) << "row " << row;
      EXPECT_EQ(ram[spans_at + 2 * row + 1], spans[row].last) << "row " << row;
    }
    ASSERT_EQ(machine.hl(), 0x4000 + (starts[k] + list.size()) % kBank);
    std::vector<std::uint8_t> laid = LaidOut(list, frames[k], starts[k] - 2);
    laid.erase(laid.begin(), laid.begin() + static_cast<std::ptrdiff_t>(list.size()));
    std::size_t i = 0;
    while (i < laid.size() && machine.hl() + i < 0x8000 &&
           machine.Peek(static_cast<std::uint16_t>(machine.hl() + i)) == laid[i])
      ++i;
    ASSERT_EQ(i, std::min(laid.size(), 0x8000 - std::size_t{machine.hl()}))
        << "the window differs from the frame at byte " << i << " of " << laid.size();
    const std::uint64_t called = machine.clock();
    ASSERT_TRUE(run_to(stops[2])) << "the frame is not drawn";
    if (shown == 0) first_frame_tstates = machine.clock() - called;
    if (at_drawn) at_drawn(machine, shown);
    ASSERT_TRUE(run_to(stops[1])) << "the frame is not shown";
    CheckShownPage(machine, chain[k].pixels);
    EXPECT_EQ(ram[kShown] | ram[kShown + 1] << 8, shown) << "frames counted before this one";
  }
  if (c.loop) return;
  std::vector<std::string> faults;
  EXPECT_EQ(machine.RunUntil(stops, kFrameLimit / 10, faults), std::nullopt);
  EXPECT_EQ(std::string(ram.begin() + kFirstMark, ram.begin() + kFirstMark + 3), "KVQ");
  EXPECT_EQ(faults, std::vector<std::string>());
}

TEST(RomLoader, GivesThePlayerEveryFrameWhereItLiesAcrossBankEndsAndShowsIt) {
  const std::vector<ChainFrame> moving =
      testing::MakeChainSequence(framegen::Scene::kMovingShapes, 6, 8);
  const std::vector<ChainFrame> noise = NoiseThenUnchanged();
  const std::vector<ChainFrame> two_noise = TwoNoiseFrames();
  // PSL: page 3's slot in bits 7-6 ... page 0's in bits 1-0.
  const Case cases[] = {
      {"moving, ROM in slot 1, RAM in slot 3",
       {1, 3, 0b11'11'01'00},
       false,
       &moving,
       kMovingPlaces},
      {"moving, ROM in slot 1, RAM in slot 3, looping",
       {1, 3, 0b11'11'01'00},
       true,
       &moving,
       kLoopingPlaces},
      {"noise, ROM in slot 2, RAM in slot 0, looping",
       {2, 0, 0b00'00'10'00},
       true,
       &noise,
       kNoisePlaces},
      {"two noise frames, ROM in slot 1, RAM in slot 3, looping",
       {1, 3, 0b11'11'01'00},
       true,
       &two_noise,
       {}},
  };
  // The moving clip's restart has tiles to write, the two noise frames' all
  // 768; the noise clip's, whose frames are all alike, none.
  rom::LoopPictures pictures;
  for (const ChainFrame& frame : moving) pictures.Add(frame.pixels);
  EXPECT_FALSE(rom::LoopRuns(pictures, moving.size()).empty());
  rom::LoopPictures noise_pictures;
  for (const ChainFrame& frame : two_noise) noise_pictures.Add(frame.pixels);
  // Those the VDP copies from the rows kept below the pages, the rest in runs.
  const std::vector<int> runs = rom::LoopRuns(noise_pictures, two_noise.size());
  const std::vector<rom::RowCopy> copies = rom::LoopCopies(noise_pictures, two_noise.size());
  std::size_t rows_copied = 0;
  for (const rom::RowCopy& copy : copies) rows_copied += copy.rows;
  EXPECT_GT(rows_copied, 0u);
  EXPECT_EQ(
      static_cast<std::size_t>(std::accumulate(runs.begin(), runs.end(), 0)) + 32 * rows_copied,
      768u);
  for (const Case& c : cases) {
    PlayRom(c, c.loop ? 2 * c.chain->size() + 2 : c.chain->size());
  }
}

// A looping ROM may run for hours, and its frames' blanks are 16-bit counts
// compared by the sign of their difference: a frame that finds itself 28,672
// fields late (as if the lag had built up) is shown and counted late, and the
// next one is due from the blank it was shown in, not 28,672 fields back,
// where a little more lag would read as a blank far ahead.
TEST(RomLoader, ALoopingRomTakesAFrameFarBehindItsBlankAsDueNow) {
  const std::vector<ChainFrame> moving =
      testing::MakeChainSequence(framegen::Scene::kMovingShapes, 6, 8);
  const Case c{"moving, looping, far behind", {1, 3, 0b11'11'01'00}, true, &moving, {}};
  const std::uint16_t due = Symbol("due");
  const auto word = [](MsxMachine& machine, std::uint16_t at) {
    return static_cast<std::uint16_t>(machine.Peek(at) | machine.Peek(at + 1) << 8);
  };
  PlayRom(c, 9, [&](MsxMachine& machine, std::size_t shown) {
    const std::uint16_t blanks = word(machine, testing::kBlanks);
    if (shown == 3) {
      const auto behind = static_cast<std::uint16_t>(blanks - 0x7000);
      machine.ram()[due] = static_cast<std::uint8_t>(behind & 0xFF);
      machine.ram()[due + 1u] = static_cast<std::uint8_t>(behind >> 8);
    }
    if (shown >= 4) {
      const auto lag = static_cast<std::int16_t>(blanks - word(machine, due));
      EXPECT_LT(lag, 0x1000) << "frame " << shown << " due " << lag << " blanks back";
    }
  });
}

// The loader of a looping ROM adds its restart after everything else, so
// every label of the plain one lies at the same address in it: the tests and
// tools that take the loader's labels from kvqload.sym find them in either.
TEST(RomLoader, TheLoopingLoaderKeepsEveryLabelOfThePlainOne) {
  const std::map<std::uint16_t, std::string> plain = testing::ReadPasmoSymbols(KVQLOAD_SYM);
  ASSERT_GT(plain.size(), 20u);
  for (const auto& [address, name] : plain)
    EXPECT_EQ(testing::FindPasmoSymbol(KVQLOAD_LOOP_SYM, name), address) << name;
  EXPECT_TRUE(testing::FindPasmoSymbol(KVQLOAD_LOOP_SYM, "loop_restart").has_value());
  EXPECT_GT(rom::StartupBlock(true).size(), rom::StartupBlock(false).size());
}

}  // namespace
}  // namespace kvq
