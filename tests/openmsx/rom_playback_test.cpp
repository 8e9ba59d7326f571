// The ROM demo played in openMSX (C-BIOS, headless), looping: every frame the
// player draws must equal the decoder's image of it while the page on show
// stays as it was, every field must show one of the decoder's frames whole,
// in order, and while the player keeps up, frames change at the asked rate
// to the field: over two rounds, the restart from the loop record included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/frame_gen.h"
#include "tests/support/msx_machine.h"
#include "tests/support/openmsx_run.h"
#include "tests/support/player_run.h"
#include "tests/support/temp_dir.h"

namespace kvq {
namespace {

using Bytes = std::vector<std::uint8_t>;
using framegen::ReadFileBytes;

constexpr std::size_t kPageBytes = 256 * 192;
// 50 frames where the code is optimised; Debug and sanitizer builds play a
// shorter clip, whose making (the compressor) is what takes their time.
#ifdef KVQ_FULL_COUNTS
constexpr int kFrames = 50;
#else
constexpr int kFrames = 12;
#endif
// Slow enough for the player to keep up with every frame of the clip, and
// not a whole number of fields a frame (38.46 at 50 Hz, 46.15 at 60 Hz).
constexpr const char* kFps = "1.3";

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::uint16_t LoaderSymbol(const std::string& name) {
  const auto address = testing::FindPasmoSymbol(KVQLOAD_SYM, name);
  if (!address) ADD_FAILURE() << name << " is not in " << KVQLOAD_SYM;
  return address.value_or(0);
}

std::span<const std::uint8_t> Picture(const Bytes& pictures, std::size_t i) {
  return std::span<const std::uint8_t>(pictures).subspan(i * kPageBytes, kPageBytes);
}

bool Equal(std::span<const std::uint8_t> a, const Bytes& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

struct Field {
  int page = 0;   // shown
  int shown = 0;  // frames shown so far
  int late = 0;
  int r9 = 0;
};

std::vector<Field> ReadFields(const std::string& path) {
  std::vector<Field> fields;
  std::ifstream in(path);
  Field f;
  while (in >> f.page >> f.shown >> f.late >> f.r9) fields.push_back(f);
  return fields;
}

// A machine of each field rate: the ROM reads which from the BIOS.
struct MachineCase {
  const char* name;
  int fields_per_second;
};

class RomPlayback : public ::testing::TestWithParam<MachineCase> {};

TEST_P(RomPlayback, EveryFrameRightEveryFieldWholeAndInOrderAtTheRate) {
  const MachineCase& machine = GetParam();
  if (!testing::HaveOpenMsx()) GTEST_SKIP() << "openmsx is not installed: the ROM was not played";
  testing::TempDir dir;
  const auto frames = testing::MakeChainSequence(framegen::Scene::kMovingShapes, kFrames, 8);
  for (int i = 0; i < kFrames; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "clip%04d.zrt", i);
    framegen::WriteFileBytes(dir.File(name), frames[static_cast<std::size_t>(i)].zrt);
  }
  const std::string rom = dir.File("clip.rom");
  ASSERT_EQ(std::system((std::string(KVQROM_PATH) + " -q --loop --fps " + kFps + " " +
                         Quoted(dir.File("clip0000.zrt")) + " " + Quoted(rom))
                            .c_str()),
            0);
  const int stop_after = 2 * kFrames + 2;  // two rounds and into the third
  const testing::OpenMsxRun run = testing::RunOpenMsx(
      dir, machine.name, rom, "ASCII16", EVERY_FRAME_TCL,
      "KVQ_ROM_TEST_OUT=" + testing::ShellQuoted(dir.path()) +
          " KVQ_STOP_AFTER=" + std::to_string(stop_after) +
          " KVQ_FRAME_DECODED=" + std::to_string(LoaderSymbol("frame_decoded")));
  ASSERT_TRUE(run.ok()) << run.Failure();

  // Every frame drawn right, in order, round and round, while the page on
  // show holds the frame before (black before the first).
  const Bytes black(kPageBytes, 0);
  const Bytes decoded = ReadFileBytes(dir.File("decoded.bin"));
  const Bytes held = ReadFileBytes(dir.File("held.bin"));
  const std::size_t drawn = decoded.size() / kPageBytes;
  ASSERT_GE(drawn, static_cast<std::size_t>(stop_after));
  ASSERT_EQ(held.size(), decoded.size());
  for (std::size_t i = 0; i < drawn; ++i) {
    ASSERT_TRUE(Equal(Picture(decoded, i), frames[i % kFrames].pixels))
        << "drawn frame " << i << " differs from the decoder's frame " << i % kFrames;
    const Bytes& before = i == 0 ? black : frames[(i - 1) % kFrames].pixels;
    ASSERT_TRUE(Equal(Picture(held, i), before))
        << "the page on show changed while frame " << i << " was drawn";
  }

  // The fields: each change of page shows the next frame whole.
  const std::vector<Field> fields = ReadFields(dir.File("fields.txt"));
  const Bytes shown = ReadFileBytes(dir.File("shown.bin"));
  ASSERT_GT(fields.size(), 0u);
  std::vector<std::size_t> first_field;  // of each frame shown
  for (std::size_t f = 0; f < fields.size(); ++f) {
    if (fields[f].page != (f == 0 ? 0 : fields[f - 1].page)) first_field.push_back(f);
  }
  ASSERT_EQ(first_field.size(), shown.size() / kPageBytes);
  ASSERT_GE(first_field.size(), static_cast<std::size_t>(kFrames + 1)) << "no second round";
  for (std::size_t k = 0; k < first_field.size(); ++k) {
    ASSERT_TRUE(Equal(Picture(shown, k), frames[k % kFrames].pixels))
        << "field " << first_field[k] << " shows a picture other than frame " << k % kFrames;
  }

  // Frame k is due round(k x fields per second / F) fields after the first.
  // One that is ready in time shows then; one that is late would show at the
  // field after it is ready, and the frames after it keep their time: they
  // catch up instead of drifting. The restart (the first frame's tiles that
  // differ from the last two frames, written from the loop record) keeps
  // this rate as every other frame does.
  const double fields_per_second = (fields.back().r9 & 2) != 0 ? 50 : 60;
  ASSERT_EQ(fields_per_second, machine.fields_per_second);
  const double fps = std::stod(kFps);
  std::vector<std::size_t> decoded_at;  // fields noted when frame k was ready
  {
    std::ifstream in(dir.File("decoded.txt"));
    std::size_t count = 0;
    while (in >> count) decoded_at.push_back(count);
  }
  ASSERT_GE(decoded_at.size(), first_field.size());
  int on_time = 0, late = 0;
  for (std::size_t k = 1; k < first_field.size(); ++k) {
    const auto due = static_cast<std::size_t>(
        first_field[0] + std::lround(static_cast<double>(k) * fields_per_second / fps));
    const bool counted_late = fields[first_field[k]].late > fields[first_field[k - 1]].late;
    if (!counted_late) {
      EXPECT_EQ(first_field[k], due) << "frame " << k << " was in time";
      ++on_time;
    } else {
      EXPECT_GE(first_field[k], due) << "frame " << k << " is counted late";
      EXPECT_LE(first_field[k], decoded_at[k] + 1) << "late frame " << k << " waited";
      ++late;
    }
  }
  EXPECT_EQ(late, 0) << "frames were late, the restarts among them or after them";
  EXPECT_EQ(fields.back().late, 0);
  EXPECT_EQ(on_time + 1, static_cast<int>(first_field.size()));
}

INSTANTIATE_TEST_SUITE_P(Machines, RomPlayback,
                         ::testing::Values(MachineCase{"C-BIOS_MSX2+", 50},
                                           MachineCase{"C-BIOS_MSX2+_JP", 60}),
                         [](const ::testing::TestParamInfo<MachineCase>& param_info) {
                           return param_info.param.fields_per_second == 50 ? std::string("50Hz")
                                                                           : std::string("60Hz");
                         });

}  // namespace
}  // namespace kvq
