/*
 * Runs openMSX through the shell and tells how the run ended. std::system waits for the process,
 * so the exit status, the log and the `done` file are gathered only after it is over.
 */
#include "tests/support/openmsx_run.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/command.h"

namespace kvq::testing {

// For a run that is not ok(): at status 0 it takes `done` as missing without looking at it.
std::string OpenMsxRun::Failure() const {
  std::string why;
  if (status == kOpenMsxGuardStatus) {
    why = "the ROM did not get there within the script's emulated time";
  } else if (status != 0) {
    why = "openMSX failed (status " + std::to_string(status) + ")";
  } else {
    // A SIGTERM or SIGINT from outside ends openMSX with status 0 too.
    why = "openMSX was stopped before the script was done";
  }
  return why + "; openMSX said:\n" + log;
}

bool HaveOpenMsx() { return std::system("command -v openmsx >/dev/null 2>&1") == 0; }

OpenMsxRun RunOpenMsx(const TempDir& dir, const std::string& machine, const std::string& rom,
                      const std::string& rom_type, const std::string& script,
                      const std::string& environment) {
  const std::string home = dir.File("openmsx-home");
  const std::string log = dir.File("openmsx.log");
  std::filesystem::create_directories(home);
  // After the cd, relative ROM and script paths count from `dir`. `environment` goes in unquoted,
  // so that the shell takes each NAME=value word as an assignment.
  const std::string command =
      "cd " + ShellQuoted(dir.path()) + " && OPENMSX_HOME=" + ShellQuoted(home) + " " +
      environment + " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy openmsx -machine " +
      ShellQuoted(machine) + " -carta " + ShellQuoted(rom) + " -romtype " + rom_type + " -script " +
      ShellQuoted(script) + " > " + ShellQuoted(log) + " 2>&1";
  const int raw = std::system(command.c_str());
  OpenMsxRun run;
  // The raw value is a wait status (on Linux exit code 3 arrives as 768), so it must be unpacked
  // before Failure compares it.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  run.log = text.str();
  run.done = std::filesystem::exists(dir.File("done"));
  return run;
}

}  // namespace kvq::testing
