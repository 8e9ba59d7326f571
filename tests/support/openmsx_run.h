// openMSX run headless (C-BIOS) on a ROM with a test's script, for the tests
// that compare the real machine with ours.
//
// Every wait in the scripts is on emulated time or on a RAM marker, so a run
// does the same under any load; what remains to tell apart is how it ended.
#pragma once

#include <string>

#include "tests/support/command.h"
#include "tests/support/temp_dir.h"

namespace kvq::testing {

// The status a script exits with when its emulated-time guard ran out before
// the ROM got where the script waits for.
inline constexpr int kOpenMsxGuardStatus = 3;

struct OpenMsxRun {
  int status = -1;    // openMSX's exit status, -1 when killed by a signal
  bool done = false;  // the script wrote `done` into the folder before its exit
  std::string log;    // what openMSX printed
  bool ok() const { return status == 0 && done; }
  // Why the run does not count, with openMSX's log.
  std::string Failure() const;
};

bool HaveOpenMsx();

// Runs `machine` with `rom` (of `rom_type`) and `script` in `dir`, which is
// also its home: settings, SRAM and file cache of runs side by side (ctest -j,
// other builds) are not shared, so no run reads one another is writing.
// `environment` holds NAME=value words for the script.
OpenMsxRun RunOpenMsx(const TempDir& dir, const std::string& machine, const std::string& rom,
                      const std::string& rom_type, const std::string& script,
                      const std::string& environment);

}  // namespace kvq::testing
