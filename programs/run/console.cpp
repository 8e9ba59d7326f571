#include "run/console.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cinttypes>
#include <csignal>
#include <iostream>

#include "run/decimal_option.h"
#include "run/standard_output.h"
#include "run/typed_text.h"

#ifndef KVQ_VERSION
#define KVQ_VERSION "0.0.0"
#endif

namespace kvq {

namespace {

// The tolerance on the command line: the dialog's decimal rule, but it has to
// take the whole text, so "010" is ten and "0x10" or "8k" are no numbers.
std::string CheckToleranceText(std::string& text) {
  const DecimalReading reading = ReadDecimal(text);
  if (!reading.has_digits || reading.length != text.size()) {
    return "'" + text + "' is not a number (decimal digits with an optional sign)";
  }
  if (reading.clamped) {
    return "'" + text + "' is not in range " + std::to_string(-kMaxToleranceMagnitude) + ".." +
           std::to_string(kMaxToleranceMagnitude);
  }
  return {};
}

std::string FrameCount(int frames) {
  return std::to_string(frames) + (frames == 1 ? " frame" : " frames");
}

}  // namespace

ConsoleUi::ConsoleUi(const ProgramInfo& program, std::string name, int tolerance, bool quiet,
                     bool show_progress, std::FILE* out, std::FILE* err)
    : program_(program),
      name_(std::move(name)),
      tolerance_(tolerance),
      quiet_(quiet),
      show_progress_(show_progress && !quiet),
      out_(out),
      err_(err) {}

void ConsoleUi::ShowWarning(std::string_view message) {
  std::fprintf(err_, "%s: %.*s\n", program_.name, static_cast<int>(message.size()), message.data());
}

void ConsoleUi::ShowRunMessage(std::string_view message) { run_message_ = message; }

void ConsoleUi::FrameWritten(const FrameReport& report) {
  ++frames_done_;
  // Said even when quiet: the frame was made from a damaged or foreign file.
  if (const std::optional<std::string> warning = StreamLengthWarning(program_, report)) {
    if (progress_shown_) std::fputs("\r\033[K", err_);
    std::fprintf(err_, "%s\n", warning->c_str());
  }
  if (!show_progress_) return;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  std::fprintf(err_, "\r%s\033[K",
               ProgressLine(program_, report, frames_done_, frames_in_sequence_, seconds).c_str());
  std::fflush(err_);
  progress_shown_ = true;
}

std::optional<std::string> StreamLengthWarning(const ProgramInfo& program,
                                               const FrameReport& report) {
  if (!report.stream_bytes || *report.stream_bytes == report.input_bytes) return std::nullopt;
  const std::uint64_t taken = *report.stream_bytes, size = report.input_bytes;
  std::string line = std::string(program.name) + ": warning: " + std::string(report.input_name) +
                     ": " + std::to_string(size) + " bytes, ";
  if (taken > size) {
    line += std::to_string(taken - size) + " short of the " + std::to_string(taken) +
            " that its 768 tiles take; the missing bytes were read as zero";
  } else {
    line += std::to_string(size - taken) + " left over after the " + std::to_string(taken) +
            " that its 768 tiles take; they were not read";
  }
  return line;
}

std::string ProgressLine(const ProgramInfo& program, const FrameReport& report, int frames_done,
                         int frames_total, double seconds) {
  char line[256];
  int used =
      std::snprintf(line, sizeof line, "%s: frame %s  %" PRIu64 " -> %zu bytes", program.name,
                    NumberText(report.number).c_str(), report.input_bytes, report.output_bytes);
  if (seconds > 0 && frames_done > 0) {
    const double fps = frames_done / seconds;
    used +=
        std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used), "  %.1f fps", fps);
    if (frames_total > frames_done) {
      const auto left = static_cast<long>((frames_total - frames_done) / fps + 0.5);
      std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used), "  %ld:%02ld left",
                    left / 60, left % 60);
    }
  }
  return line;
}

void ConsoleUi::Report(const RunSummary& summary) const {
  if (progress_shown_) std::fputs("\r\033[K", err_);
  if (summary.end == RunSummary::End::kWrongExtension) return;  // the warning said it all
  const bool normal = ExitStatus(summary) == kExitOk;
  if (!quiet_ || !normal)
    std::fprintf(err_, "%s\n", EndLine(program_, summary, run_message_).c_str());
  // Said even when quiet: frames of the sequence were left out.
  if (const std::optional<std::string> warning = GapWarning(program_, name_, summary)) {
    std::fprintf(err_, "%s\n", warning->c_str());
  }
  if (!quiet_) std::fprintf(out_, "%s\n", SummaryLine(program_, summary).c_str());
}

std::optional<std::string> GapWarning(const ProgramInfo& program, std::string_view name,
                                      const RunSummary& summary) {
  const bool gap_possible = summary.end == RunSummary::End::kStopped &&
                            summary.status.code() == ErrorCode::kNotFound &&
                            summary.frames_written > 0;
  if (!gap_possible) return std::nullopt;
  const int missing = summary.frames_written;
  const LaterInputs later = FindLaterInputs(*program.row, name, missing);
  if (later.count == 0) return std::nullopt;
  const std::string base = SequenceBase(TrimTrailingSpace(name));
  const std::string extension =
      SpelledExtension(TrimTrailingSpace(name), program.row->input_extension);
  return std::string(program.name) + ": warning: " + summary.file +
         " is missing, so the run ended there and left out " + std::to_string(later.count) +
         (later.count == 1 ? " later file" : " later files") + " of the sequence (up to " +
         FrameStem(base, later.last) + extension + ")";
}

std::string EndLine(const ProgramInfo& program, const RunSummary& summary,
                    std::string_view run_message) {
  std::string line = std::string(program.name) + ": ";
  if (!summary.file.empty()) line += summary.file + ": ";
  line += run_message;
  if (summary.end == RunSummary::End::kStopped && ExitStatus(summary) == kExitOk) {
    line += " (the normal end of the sequence, after " + FrameCount(summary.frames_written) + ")";
  }
  return line;
}

int ExitStatus(const RunSummary& summary) {
  switch (summary.end) {
    case RunSummary::End::kWrongExtension:
      return kExitUsage;
    case RunSummary::End::kCompleted:
      return kExitOk;
    case RunSummary::End::kInterrupted:
      return kExitFailure;
    case RunSummary::End::kStopped:
      return summary.status.code() == ErrorCode::kNotFound && summary.frames_written > 0
                 ? kExitOk
                 : kExitFailure;
  }
  return kExitFailure;
}

std::string SummaryLine(const ProgramInfo& program, const RunSummary& summary) {
  // Images against streams, whichever way the program goes, so the decoder
  // shows the same ratio as the compressor.
  const auto larger = static_cast<double>(std::max(summary.input_bytes, summary.output_bytes));
  const auto smaller = static_cast<double>(std::min(summary.input_bytes, summary.output_bytes));
  char ratio[32] = "-";
  if (smaller > 0) std::snprintf(ratio, sizeof ratio, "%.2f:1", larger / smaller);
  return std::string(program.name) + ": " + FrameCount(summary.frames_written) + ", " +
         std::to_string(summary.input_bytes) + " bytes in, " +
         std::to_string(summary.output_bytes) + " bytes out, ratio " + ratio;
}

namespace {

int RunParsed(const ProgramInfo& program, int argc, char** argv,
              const std::function<std::unique_ptr<FrameStep>(const CommandOptions&)>& make_step) {
  CLI::App app{program.description, program.name};
  app.set_version_flag("-V,--version", std::string(program.name) + " " + KVQ_VERSION);
  std::string file;
  bool quiet = false;
  std::string tolerance_text = std::to_string(kDefaultTolerance);
  app.add_option("FILE", file, program.file_help)->required();
  app.add_flag("-q,--quiet", quiet, "Print nothing but errors");
  if (program.takes_tolerance) {
    app.add_option("-t,--tolerance", tolerance_text, "Error bound per run (default 8)")
        ->type_name("INT")
        ->check(CLI::Validator(CheckToleranceText, "", "decimal tolerance"));
  }
  CommandOptions options;
  if (program.takes_threads) {
    app.add_option("-j,--threads", options.threads,
                   "Threads to code with (default: all cores; the output is the same for any "
                   "number)")
        ->check(DecimalNumber())
        ->check(CLI::Range(0, 1024));
    // The reference search that the fast one is measured and tested against.
    app.add_flag("--straightforward-search", options.straightforward_search)->group("");
  }
  app.footer(
      "FILE may be any frame of the sequence; the run always starts at number 0000 and\n"
      "ends at the first missing number.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // A name such as -x0000.s12 is taken for an option and the file then
    // seems missing; say what was not understood and how to pass such a name.
    const std::vector<std::string> unknown = app.remaining();
    if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && !unknown.empty()) {
      std::fprintf(stderr,
                   "%s: unknown option %s (a file name that starts with a dash goes after --)\n",
                   program.name, unknown.front().c_str());
      return kExitUsage;
    }
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  }

  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  ConsoleUi ui(program, file, ParseTolerance(tolerance_text), quiet, terminal);
  if (terminal && !quiet) ui.set_frames_in_sequence(CountSequenceInputs(*program.row, file));
  AllocRegistry registry;
  const std::unique_ptr<FrameStep> step = make_step(options);
  const RunSummary summary = RunSequence(*program.row, *step, ui, registry);
  ui.Report(summary);
  return ExitStatus(summary);
}

}  // namespace

int RunCommand(const ProgramInfo& program, int argc, char** argv,
               const std::function<std::unique_ptr<FrameStep>(const CommandOptions&)>& make_step) {
  // A file size limit then fails the write, which the run reports, instead of
  // killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
  return WithStandardOutputChecked(program.name, RunParsed(program, argc, argv, make_step));
}

}  // namespace kvq
