// Rate control on the real machine: a clip packed with kvqpack --fps F --hz H
// and made into a ROM with kvqrom --fps F shows every frame after the first
// on time on an H Hz machine in openMSX (the loader's late count at F005h is
// 0), where the same clip at one tolerance is late; and a still made with
// --loop restarts on time round after round.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/command.h"
#include "tests/support/frame_gen.h"
#include "tests/support/openmsx_run.h"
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
  // (a looping one until `stop_after` frames have shown).
  Counts Play(const std::string& pack_options, int stop_after = 0) {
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
    const testing::OpenMsxRun run =
        testing::RunOpenMsx(dir_, GetParam().name, rom, "ASCII16", LATE_COUNT_TCL,
                            "KVQ_ROM_TEST_OUT=" + testing::ShellQuoted(dir_.path()) +
                                " KVQ_STOP_AFTER=" + std::to_string(stop_after));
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
// many fields. (A clip whose frames fill their budgets cannot absorb a
// restart that writes tiles: every frame after it is then late by as much.)
TEST_P(RateRom, AStillLoopRestartsOnTime) {
  if (!testing::HaveOpenMsx()) GTEST_SKIP() << "openmsx is not installed: the ROM was not played";
  framegen::WriteS12Sequence(dir_.File("clip"), framegen::Scene::kStill, kFrames);
  const Counts counts =
      Play(std::string("--fps ") + GetParam().fps + " --hz " + std::to_string(GetParam().hz),
           2 * kFrames + 2);
  EXPECT_GE(counts.shown, 2 * kFrames + 2);
  EXPECT_EQ(counts.late, 0);
}

INSTANTIATE_TEST_SUITE_P(Machines, RateRom,
                         ::testing::Values(MachineCase{"C-BIOS_MSX2+", 50, "12.5"},
                                           MachineCase{"C-BIOS_MSX2+_JP", 60, "15"}),
                         [](const ::testing::TestParamInfo<MachineCase>& param_info) {
                           return std::to_string(param_info.param.hz) + "Hz";
                         });

}  // namespace
}  // namespace kvq
