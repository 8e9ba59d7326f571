// The emulated V9958 of the player tests against openMSX's: vdp_ports.rom
// makes the same port accesses on both (address set-ups, reads and writes
// across bank ends and the end of VRAM, R#14 changes, reads after a write
// address and writes after a read address), starting from the same VRAM;
// every value read and the whole 128 KB of VRAM afterwards must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/frame_gen.h"
#include "tests/support/msx_machine.h"
#include "tests/support/openmsx_run.h"
#include "tests/support/temp_dir.h"

namespace kvq {
namespace {

using Bytes = std::vector<std::uint8_t>;
using framegen::ReadFileBytes;

constexpr std::uint16_t kRomAddress = 0x4000;
constexpr std::uint16_t kReads = 0xC000;
constexpr std::uint16_t kReadsEnd = 0xC803;

std::uint16_t Symbol(const std::string& name) {
  const auto address = testing::FindPasmoSymbol(VDP_PORTS_SYM, name);
  if (!address) ADD_FAILURE() << name << " is not in " << VDP_PORTS_SYM;
  return address.value_or(0);
}

// First differing byte of two VRAM images, as "address: model M, openMSX O".
std::string FirstDifference(const Bytes& model, const Bytes& openmsx) {
  const auto [m, o] = std::mismatch(model.begin(), model.end(), openmsx.begin());
  if (m == model.end()) return "";
  char text[64];
  std::snprintf(text, sizeof text, "%05Xh: model %02Xh, openMSX %02Xh",
                static_cast<unsigned>(m - model.begin()), *m, *o);
  return text;
}

TEST(VdpModel, SamePortAccessesReadAndLeaveTheSameAsOpenMsx) {
  if (!testing::HaveOpenMsx())
    GTEST_SKIP() << "openmsx is not installed: the model was not compared";
  testing::TempDir dir;
  const std::string in_screen12 = std::to_string(Symbol("in_screen12"));
  const testing::OpenMsxRun run =
      testing::RunOpenMsx(dir, "C-BIOS_MSX2+", VDP_PORTS_ROM, "Normal", VDP_PORTS_TCL,
                          "KVQ_VDP_TEST_OUT=" + testing::ShellQuoted(dir.path()) +
                              " KVQ_VDP_IN_SCREEN12=" + in_screen12);
  ASSERT_TRUE(run.ok()) << run.Failure();
  const Bytes before = ReadFileBytes(dir.File("vram_before.bin"));
  const Bytes after = ReadFileBytes(dir.File("vram_after.bin"));
  const Bytes reads = ReadFileBytes(dir.File("reads.bin"));
  const Bytes reads_end = ReadFileBytes(dir.File("reads_end.bin"));
  ASSERT_EQ(before.size(), testing::V9958Ports::kVramSize) << "openMSX did not start the accesses";
  ASSERT_EQ(after.size(), testing::V9958Ports::kVramSize) << "openMSX did not finish the accesses";
  ASSERT_EQ(reads_end.size(), 2u);

  testing::MsxMachine model;
  const Bytes rom = ReadFileBytes(VDP_PORTS_ROM);
  std::copy(rom.begin(), rom.end(), model.ram().begin() + kRomAddress);
  std::copy(before.begin(), before.end(), model.vdp().vram().begin());
  model.AllowWrites(kReads, kReadsEnd + 1);
  const testing::CallReport report = model.Call(Symbol("run_accesses"), 0, false, 10'000'000);
  ASSERT_TRUE(report.returned);
  EXPECT_EQ(report.faults, std::vector<std::string>{});

  const std::size_t count = model.ram()[kReadsEnd] + 256u * model.ram()[kReadsEnd + 1] - kReads;
  ASSERT_EQ(count, reads_end[0] + 256u * reads_end[1] - kReads) << "not as many reads";
  ASSERT_GT(count, 100u);
  for (std::size_t i = 0; i < count; ++i)
    EXPECT_EQ(model.ram()[kReads + i], reads[i]) << "read " << i;
  const Bytes model_vram(model.vdp().vram().begin(), model.vdp().vram().end());
  EXPECT_EQ(FirstDifference(model_vram, after), "");
}

}  // namespace
}  // namespace kvq
