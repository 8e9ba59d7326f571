// Speed of the Z80 player on the emulated MSX2+ (wait states included), per
// sequence at tolerance 8, played as the ROM plays a clip (the second frame
// finds the first on both pages): T-states per frame, frames per second at
// 3.579545 MHz and T-states per changed pixel byte (T-states over 64 x the
// coded tiles), and the same for one second of the sample clip. A second
// table gives what a viewer of the ROM waits: per frame the loader's work
// (as the cost model bounds it; the player reads the frame from the ROM; after
// a sequence's first frame its copy to the page shown) and decode_frame, then
// the wait for the blank that shows it, played as fast as
// the machine goes; per changed pixel byte and as frames per second on a 50
// and a 60 Hz machine. With --profile, the T-states by part of the player over the
// generated sequences.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "playercost/player_cost.h"
#include "run/exit_codes.h"
#include "tests/support/player_run.h"
#include "tests/support/sample_clip.h"

namespace {

using kvq::framegen::Scene;
using kvq::testing::ChainFrame;
using kvq::testing::PlayerHarness;

constexpr double kZ80Hz = 3'579'545.0;
constexpr int kTolerance = 8;
constexpr int kClipFrames = 25;

struct Sequence {
  std::string name;
  std::vector<ChainFrame> frames;
};

struct Totals {
  std::uint64_t tstates = 0;
  std::uint64_t coded_bytes = 0;
  // What a viewer waits at 50 and 60 Hz: each frame shows in the first blank
  // after the loader and the player are done with it, and the next one
  // starts there.
  std::uint64_t shown_50 = 0;
  std::uint64_t shown_60 = 0;

  void Add(const Totals& t) {
    tstates += t.tstates;
    coded_bytes += t.coded_bytes;
    shown_50 += t.shown_50;
    shown_60 += t.shown_60;
  }
};

std::uint64_t WholeFields(std::uint64_t t, int hz) {
  const std::uint64_t field = kvq::playercost::FieldT(hz);
  return (t + field - 1) / field * field;
}

// As the ROM plays a clip: its start-up clears both pages, so the first
// frame finds its page black, and the loader copies the first frame across
// to the page shown before it shows it, so the second brings nothing across;
// a viewer waits for that copy too.
Totals Play(const Sequence& sequence, PlayerHarness& player) {
  Totals totals;
  player.ClearPagesAsTheLoaderDoes();
  for (const ChainFrame& frame : sequence.frames) {
    const bool first = &frame == &sequence.frames.front();
    const kvq::testing::CallReport report = player.PlayFrame(frame.zrt);
    if (!report.returned ||
        frame.pixels != std::vector<std::uint8_t>(player.Drawn().begin(), player.Drawn().end())) {
      std::fprintf(stderr, "%s: the player's frame differs from the decoder's\n",
                   sequence.name.c_str());
      std::exit(kvq::kExitFailure);
    }
    totals.tstates += report.tstates;
    totals.coded_bytes += 64u * static_cast<std::uint64_t>(frame.coded_tiles);
    std::uint64_t ready = kvq::playercost::LoaderBound(frame.zrt.size()) + report.tstates;
    if (first) {
      player.CopyFirstFrameAcross();
      ready += kvq::playercost::FirstFrameCopyBound();
    }
    totals.shown_50 += WholeFields(ready, 50);
    totals.shown_60 += WholeFields(ready, 60);
  }
  return totals;
}

void PrintRow(const std::string& name, std::size_t frames, const Totals& t) {
  const double per_frame = static_cast<double>(t.tstates) / static_cast<double>(frames);
  std::printf("| %-22s | %6zu | %12.0f | %6.2f | ", name.c_str(), frames, per_frame,
              kZ80Hz / per_frame);
  if (t.coded_bytes == 0)
    std::printf("%10s |\n", "-");
  else
    std::printf("%10.1f |\n", static_cast<double>(t.tstates) / static_cast<double>(t.coded_bytes));
}

std::string PerChangedByte(std::uint64_t t, std::uint64_t coded_bytes) {
  if (coded_bytes == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f",
                static_cast<double>(t) / static_cast<double>(coded_bytes));
  return text;
}

void PrintViewerRow(const std::string& name, std::size_t frames, const Totals& t) {
  const auto fps = [&](std::uint64_t shown) {
    return kZ80Hz * static_cast<double>(frames) / static_cast<double>(shown);
  };
  std::printf("| %-22s | %10s | %10s | %10s | %6.2f | %6.2f |\n", name.c_str(),
              PerChangedByte(t.tstates, t.coded_bytes).c_str(),
              PerChangedByte(t.shown_50, t.coded_bytes).c_str(),
              PerChangedByte(t.shown_60, t.coded_bytes).c_str(), fps(t.shown_50), fps(t.shown_60));
}

// T-states by the nearest label at or below each instruction: the player's
// code from C000h on and the sender's rows in page 2 (whose constants, in
// capitals, are no labels of code).
void PrintProfile(const std::map<std::uint16_t, std::uint64_t>& profile, std::uint64_t coded) {
  std::map<std::uint16_t, std::string> labels;
  for (const auto& [address, name] : kvq::testing::ReadPasmoSymbols(KVQPLAY_SYM)) {
    const bool local = !name.empty() && name[0] >= '0' && name[0] <= '9';
    const bool constant =
        std::none_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    if (local || address < kvq::testing::kSenderPages) continue;
    if (address >= kvq::testing::kPlayerAddress || !constant) labels[address] = name;
  }
  labels.emplace(kvq::testing::kPlayerAddress, "?");  // the entry jumps, before the first label
  std::map<std::string, std::uint64_t> parts;
  std::uint64_t total = 0;
  for (const auto& [pc, t] : profile) {
    auto label = labels.upper_bound(pc);
    parts[label == labels.begin() ? "?" : std::prev(label)->second] += t;
    total += t;
  }
  std::printf("\n| part of the player | T-states | share | T per changed pixel byte |\n");
  std::printf("|---|---:|---:|---:|\n");
  for (const auto& [name, t] : parts) {
    std::printf("| %s | %llu | %.1f%% | %.1f |\n", name.c_str(), static_cast<unsigned long long>(t),
                100.0 * static_cast<double>(t) / total,
                static_cast<double>(t) / static_cast<double>(coded));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool profile = argc == 2 && std::strcmp(argv[1], "--profile") == 0;
  if (argc > 2 || (argc == 2 && !profile)) {
    std::fprintf(stderr, "usage: kvqplay_bench [--profile]\n");
    return kvq::kExitUsage;
  }
  const std::vector<std::pair<Scene, int>> scenes{{Scene::kBlack, 4},
                                                  {Scene::kStill, 6},
                                                  {Scene::kMovingShapes, 12},
                                                  {Scene::kNoise, 4},
                                                  {Scene::kFlashes, 8}};
  std::vector<Sequence> sequences;
  for (const auto& [scene, frames] : scenes) {
    sequences.push_back({std::string(kvq::framegen::SceneName(scene)),
                         kvq::testing::MakeChainSequence(scene, frames, kTolerance)});
  }

  std::printf(
      "Z80 player, tolerance %d, MSX2+ at 3.579545 MHz (emulated, wait states included)\n\n",
      kTolerance);
  std::printf(
      "| sequence               | frames | T-states per frame | fps | T per changed pixel byte "
      "|\n");
  std::printf("|---|---:|---:|---:|---:|\n");
  std::vector<std::pair<std::string, std::size_t>> rows;
  std::vector<Totals> row_totals;
  Totals all;
  std::size_t all_frames = 0;
  std::map<std::uint16_t, std::uint64_t> profile_sum;
  for (const Sequence& sequence : sequences) {
    PlayerHarness player(KVQPLAY_BIN);
    player.machine().EnableProfile(profile);
    const Totals t = Play(sequence, player);
    PrintRow(sequence.name, sequence.frames.size(), t);
    rows.emplace_back(sequence.name, sequence.frames.size());
    row_totals.push_back(t);
    all.Add(t);
    all_frames += sequence.frames.size();
    for (const auto& [pc, n] : player.machine().profile()) profile_sum[pc] += n;
  }
  PrintRow("all", all_frames, all);
  rows.emplace_back("all", all_frames);
  row_totals.push_back(all);
  // One second of the demo's clip, a real picture; kept out of "all" so that
  // the figure over the generated sequences stays comparable.
  const auto clip = kvq::testing::ImportSampleClip(kClipFrames);
  if (!clip.empty()) {
    PlayerHarness player(KVQPLAY_BIN);
    const Sequence sequence{"sample clip, 1 s", kvq::testing::MakeChainSequence(clip, kTolerance)};
    const Totals t = Play(sequence, player);
    PrintRow(sequence.name, sequence.frames.size(), t);
    rows.emplace_back(sequence.name, sequence.frames.size());
    row_totals.push_back(t);
  }
  std::printf(
      "\nWhat a viewer waits, the loader's work and the wait for the blank included (T per changed "
      "pixel byte) and the frames per second it sees, as fast as the machine goes:\n\n");
  std::printf(
      "| sequence               | decode_frame | viewer, 50 Hz | viewer, 60 Hz | fps at 50 Hz | "
      "fps "
      "at 60 Hz |\n");
  std::printf("|---|---:|---:|---:|---:|---:|\n");
  for (std::size_t i = 0; i < rows.size(); ++i)
    PrintViewerRow(rows[i].first, rows[i].second, row_totals[i]);
  if (profile) PrintProfile(profile_sum, all.coded_bytes);
  return kvq::kExitOk;
}
