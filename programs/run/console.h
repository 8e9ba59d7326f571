// Command-line front end shared by the three programs: parses the command
// line, drives the run through UiOperations, prints progress and a summary,
// and maps the run's end to an exit status.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "run/budget_value.h"
#include "run/exit_codes.h"
#include "run/messages.h"
#include "run/run_loop.h"

namespace kvq {

struct ProgramInfo {
  const char* name;         // "kvqpack"
  const char* description;  // one line for --help
  const char* file_help;    // what FILE names
  const ProgramRow* row;
  bool takes_tolerance;
  bool takes_threads = false;
  const char* file_kind = "";  // "S12", "KVQ", "ZRT": what the inputs are
  bool checks_inputs = false;  // the frame step judges its inputs (--strict)
  const char* notes = "";      // more for --help
  bool takes_budgets = false;  // kvqpack's rate control and --report
  // For the budgets' help: the bytes kvqrom puts before the frames (0: no
  // kvqrom in this build).
  std::size_t rom_startup_bytes = 0;
};

// What the command line tells the program's frame step.
struct CommandOptions {
  int threads = 0;                      // 0: all available cores
  bool straightforward_search = false;  // hidden: the reference search, for benchmarks
  RateOptions rate;                     // kvqpack's budgets and report
};

// Answers the run from the command line and reports to stdout/stderr.
class ConsoleUi : public UiOperations {
 public:
  ConsoleUi(const ProgramInfo& program, std::string name, int tolerance, bool quiet,
            bool show_progress, std::FILE* out = stdout, std::FILE* err = stderr);

  std::string NameText() override { return name_; }
  int Tolerance() override { return tolerance_; }
  void ShowWarning(std::string_view message) override;
  void ShowRunMessage(std::string_view message) override;
  void FrameWritten(const FrameReport& report) override;
  bool AcceptInput(std::string_view input_name, std::string_view problem) override;

  // Suspect inputs end the run instead of being read all the same.
  void set_strict(bool strict) { strict_ = strict; }
  void set_run_options(const RunOptions& options) { options_ = options; }

  // Length of the sequence, for the progress line's estimate of the time left.
  void set_frames_in_sequence(int count) { frames_in_sequence_ = count; }

  // Prints the run message (unless quiet and the run ended normally) and the summary.
  void Report(const RunSummary& summary) const;

 private:
  const ProgramInfo& program_;
  std::string name_;
  int tolerance_;
  bool quiet_;
  bool show_progress_;
  std::FILE* out_;
  std::FILE* err_;
  std::string run_message_;
  RunOptions options_;
  bool strict_ = false;
  bool progress_shown_ = false;
  int frames_in_sequence_ = 0;
  int frames_done_ = 0;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// The warning for a stream file that is not exactly the bytes its 768 tiles
// take (empty, cut short or with bytes after the last tile); the frame is
// made all the same, since every bit pattern is some image.
std::optional<std::string> StreamLengthWarning(const ProgramInfo& program,
                                               const FrameReport& report);

// The progress line: frame, sizes, frames per second and the time left when
// the length of the sequence is known (frames_total > 0).
std::string ProgressLine(const ProgramInfo& program, const FrameReport& report, int frames_done,
                         int frames_total, double seconds);

// 0: the sequence ended normally (at the first missing number after at least
// one frame, or after frame 9999); 2: the name failed the extension test;
// 1: every other failure.
int ExitStatus(const RunSummary& summary);

// The warning for a gap: the run ended at a missing number though later
// files of the sequence exist (the run still ends there, and normally).
std::optional<std::string> GapWarning(const ProgramInfo& program, std::string_view name,
                                      const RunSummary& summary);

// "kvqpack: 12 frames, 589,908 -> 123,456 bytes (4.8:1), 0.4 s"
std::string SummaryLine(const ProgramInfo& program, const RunSummary& summary, double seconds);
// The line on stderr for a run that did not end normally: which file ended
// it and why, in the command line's language.
std::string EndLine(const ProgramInfo& program, const RunSummary& summary);

// Parses argv, builds the program's frame step and runs the sequence.
int RunCommand(const ProgramInfo& program, int argc, char** argv,
               const std::function<std::unique_ptr<FrameStep>(const CommandOptions&)>& make_step);

}  // namespace kvq
