// Rate control on the real machine: a clip packed with kvqpack --fps F --hz H
// and made into a ROM with kvqrom --fps F shows every frame after the first
// on time on an H Hz machine in openMSX (the loader's late count at F005h is
// 0), where the same clip at one tolerance is late; a still made with
// --loop restarts on time round after round, and so does such a clip, but
// for its restarts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/frame_gen.h"
#include "tests/support/msx_machine.h"
#include "tests/support/openmsx_run.h"
#include "tests/support/player_run.h"
#include "tests/support/temp_dir.h"

namespace kvq {
namespace {

// The compressor's trials are what take the Debug and sanitizer builds' time.
#ifdef KVQ_FULL_COUNTS
constexpr int kFrames = 30;
#else
constexpr int kFrames = 6;
#endif

struct Counts {
  int shown = -1;
  int late = -1;
};

// Four fields a frame on either machine, over the pan: its first frame
// covers the screen and every later one changes all over, so each fills its
// budget. The second frame has nothing to bring across (the loader copied the
// first to both pages before it showed), and the clock starts at the start
// of a blank, so it fits as the others do.
struct MachineCase {
  const char* name;
  int hz;
  const char* fps;
};

class RateRom : public ::testing::TestWithParam<MachineCase> {
 protected:
  // Packs the clip with `pack_options`, makes the ROM and plays it through
  // (a looping one until `stop_after` frames have shown) under `script`.
  Counts Play(const std::string& pack_options, int stop_after = 0,
              const char* script = LATE_COUNT_TCL) {
    const std::string loop = stop_after > 0 ? " --loop" : "";
    const std::string clip = testing::ShellQuoted(dir_.File("clip0000.s12"));
    const std::string zrt = testing::ShellQuoted(dir_.File("clip0000.zrt"));
    const std::string rom = dir_.File("clip.rom");
    const testing::CommandResult packed = testing::RunCommandLine(
        std::string(KVQPACK_PATH) + " -q " + pack_options + " " + clip + " && " + KVQ2ZRT_PATH +
            " -q " + testing::ShellQuoted(dir_.File("clip0000.kvq")) + " && " + KVQROM_PATH +
            " -q" + loop + " --fps " + GetParam().fps + " " + zrt + " " + testing::ShellQuoted(rom),
        dir_);
    EXPECT_EQ(packed.status, 0) << packed.err;
    const auto frame_decoded = testing::FindPasmoSymbol(KVQLOAD_SYM, "frame_decoded");
    EXPECT_TRUE(frame_decoded.has_value());
    const testing::OpenMsxRun run =
        testing::RunOpenMsx(dir_, GetParam().name, rom, "ASCII16", script,
                            "KVQ_ROM_TEST_OUT=" + testing::ShellQuoted(dir_.path()) +
                                " KVQ_STOP_AFTER=" + std::to_string(stop_after) +
                                " KVQ_FRAME_DECODED=" + std::to_string(frame_decoded.value_or(0)));
    EXPECT_TRUE(run.ok()) << run.Failure();
    Counts counts;
    std::ifstream in(dir_.File("counts.txt"));
    in >> counts.shown >> counts.late;
    std::remove(dir_.File("done").c_str());
    return counts;
  }

  testing::TempDir dir_;
};

TEST_P(RateRom, EveryFrameAfterTheFirstOnTime) {
  if (!testing::HaveOpenMsx()) GTEST_SKIP() << "openmsx is not installed: the ROM was not played";
  framegen::WriteS12Sequence(dir_.File("clip"), framegen::Scene::kPan, kFrames);
  const Counts budgeted =
      Play(std::string("--fps ") + GetParam().fps + " --hz " + std::to_string(GetParam().hz));
  EXPECT_EQ(budgeted.shown, kFrames);
  EXPECT_EQ(budgeted.late, 0);
  // The same clip at the default tolerance cannot keep that rate.
  const Counts plain = Play("-t 8");
  EXPECT_EQ(plain.shown, kFrames);
  EXPECT_GT(plain.late, 0);
}

// A still picture, looping: the restart has nothing to write (every frame's
// picture is the first's) and keeps the rate as the other frames do, over
// two rounds and into the third, where decoding the first frame again took
// many fields.
TEST_P(RateRom, AStillLoopRestartsOnTime) {
  if (!testing::HaveOpenMsx()) GTEST_SKIP() << "openmsx is not installed: the ROM was not played";
  framegen::WriteS12Sequence(dir_.File("clip"), framegen::Scene::kStill, kFrames);
  const Counts counts =
      Play(std::string("--fps ") + GetParam().fps + " --hz " + std::to_string(GetParam().hz),
           2 * kFrames + 2);
  EXPECT_GE(counts.shown, 2 * kFrames + 2);
  EXPECT_EQ(counts.late, 0);
}

std::span<const std::uint8_t> Page(const std::vector<std::uint8_t>& pages, std::size_t i) {
  return std::span<const std::uint8_t>(pages).subspan(i * testing::kPage0Bytes,
                                                      testing::kPage0Bytes);
}

bool Equal(std::span<const std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// The pan, looping, over two restarts and into the third round: every frame
// fills its budget, so a round whose clock kept the restart's time would
// have every frame late. Every frame drawn must be the decoder's while the
// page on show holds the one before, every page shown the next frame whole,
// and no frame but the restarts' own and the one after late.
TEST_P(RateRom, ABudgetedLoopKeepsItsPaceAfterEachRestart) {
  if (!testing::HaveOpenMsx()) GTEST_SKIP() << "openmsx is not installed: the ROM was not played";
  framegen::WriteS12Sequence(dir_.File("clip"), framegen::Scene::kPan, kFrames);
  const int stop_after = 2 * kFrames + 2;
  Play(std::string("--fps ") + GetParam().fps + " --hz " + std::to_string(GetParam().hz),
       stop_after, EVERY_FRAME_TCL);
  std::vector<std::vector<std::uint8_t>> streams;
  for (int k = 0; k < kFrames; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "clip%04d.zrt", k);
    streams.push_back(framegen::ReadFileBytes(dir_.File(name)));
  }
  const std::vector<testing::ChainFrame> frames = testing::DecodeStreams(streams);
  const auto picture = [&](std::size_t i) -> const std::vector<std::uint8_t>& {
    return frames[i % frames.size()].pixels;
  };
  const std::vector<std::uint8_t> decoded = framegen::ReadFileBytes(dir_.File("decoded.bin"));
  const std::vector<std::uint8_t> held = framegen::ReadFileBytes(dir_.File("held.bin"));
  const std::vector<std::uint8_t> shown = framegen::ReadFileBytes(dir_.File("shown.bin"));
  const std::size_t drawn = decoded.size() / testing::kPage0Bytes;
  ASSERT_GE(drawn, static_cast<std::size_t>(stop_after));
  ASSERT_EQ(held.size(), decoded.size());
  for (std::size_t i = 0; i < drawn; ++i) {
    ASSERT_TRUE(Equal(Page(decoded, i), picture(i))) << "drawn frame " << i;
    if (i > 0) {
      ASSERT_TRUE(Equal(Page(held, i), picture(i - 1))) << "shown while " << i << " drawn";
    }
  }
  ASSERT_GE(shown.size() / testing::kPage0Bytes, static_cast<std::size_t>(stop_after));
  for (std::size_t k = 0; k < shown.size() / testing::kPage0Bytes; ++k)
    ASSERT_TRUE(Equal(Page(shown, k), picture(k))) << "page shown " << k;
  // fields.txt: per field the page, the frames shown and the late count. A
  // frame k counted late is counted in a field where k or k + 1 have shown.
  std::ifstream in(dir_.File("fields.txt"));
  int page = 0, shown_count = 0, late = 0, r9 = 0, last_late = 0;
  while (in >> page >> shown_count >> late >> r9) {
    if (late > last_late) {
      EXPECT_LE(shown_count % kFrames, 2)
          << "a frame late in a round, not the restart or the one after, by field with "
          << shown_count << " shown";
    }
    last_late = late;
  }
  EXPECT_GE(shown_count, stop_after);
  EXPECT_LE(last_late, 2 * 2) << "at most two frames late a restart";
}

INSTANTIATE_TEST_SUITE_P(Machines, RateRom,
                         ::testing::Values(MachineCase{"C-BIOS_MSX2+", 50, "12.5"},
                                           MachineCase{"C-BIOS_MSX2+_JP", 60, "15"}),
                         [](const ::testing::TestParamInfo<MachineCase>& param_info) {
                           return std::to_string(param_info.param.hz) + "Hz";
                         });

}  // namespace
}  // namespace kvq
