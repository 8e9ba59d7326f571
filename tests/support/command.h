// Runs a command line through the shell, as a Makefile would, and collects
// its exit status and both output streams.
#pragma once

#include <string>

#include "tests/support/temp_dir.h"

namespace kvq::testing {

struct CommandResult {
  int status = -1;  // exit status, -1 when killed by a signal
  std::string out;
  std::string err;
};

// `input` is the file given as standard input; `stdout_to`, when given, is the
// shell's redirection target for standard output instead of a file read back.
CommandResult RunCommandLine(const std::string& command_line, const TempDir& dir,
                             const std::string& input = "/dev/null",
                             const std::string& stdout_to = {});

// The name wrapped in single quotes for the shell.
std::string ShellQuoted(const std::string& text);

}  // namespace kvq::testing
