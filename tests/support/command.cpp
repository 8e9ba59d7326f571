/*
 * Builds one shell command with its three standard streams redirected, runs it through
 * std::system, and reads the captured output back from files in the caller's temporary directory.
 */
#include "tests/support/command.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kvq::testing {

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// A quote inside the text closes the quoted part, adds an escaped quote and opens a new part, so
// a'b becomes 'a'\''b'.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

CommandResult RunCommandLine(const std::string& command_line, const TempDir& dir,
                             const std::string& input, const std::string& stdout_to) {
  const std::string out = dir.File("stdout.txt"), err = dir.File("stderr.txt");
  // With stdout_to given, nothing new is written here, and a file left by an earlier run would be
  // read back as this run's output.
  std::remove(out.c_str());
  const std::string full = command_line + " >" +
                           (stdout_to.empty() ? ShellQuoted(out) : stdout_to) + " 2>" +
                           ShellQuoted(err) + " <" + ShellQuoted(input);
  const int raw = std::system(full.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
}

}  // namespace kvq::testing
