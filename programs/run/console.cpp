/*
 * Turns a command line into one run over a numbered sequence of files and turns the end of that
 * run into text and an exit status. RunCommand prepares signals and messages, then RunParsed
 * declares the options, parses them, refuses unusable combinations and only then builds the frame
 * step and hands it with a ConsoleUi to the run loop. During the run the loop calls back into
 * ConsoleUi, which prints warnings and the progress line; afterwards Report, the first-number hint
 * and the step's own RunEnded add to the result. Text that shares the terminal with the progress
 * line has to erase it first, which progress_shown_ keeps track of. The line-building functions
 * return strings and print nothing themselves.
 */
#include "run/console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cinttypes>
#include <csignal>
#include <iostream>

#include "format/kvq_format.h"
#include "run/decimal_option.h"
#include "run/messages.h"
#include "run/plain_help.h"
#include "run/standard_output.h"
#include "run/typed_text.h"

#ifndef KVQ_VERSION
// Used when the build defines no version. It must be a string literal, since --version appends it
// to a std::string.
#define KVQ_VERSION "0.0.0"
#endif

namespace kvq {

namespace {

// The tolerance on the command line: the dialog's decimal rule, but it has to
// take the whole text, so "010" is ten and "0x10" or "8k" are no numbers.
std::string CheckToleranceText(std::string& text) {
  // The reading stops where the number does, so its length has to equal the text's: "8k" reads one
  // character of two and is refused.
  const DecimalReading reading = ReadDecimal(text);
  if (!reading.has_digits || reading.length != text.size()) {
    return Format(Tr("'%s' is not a number (decimal digits with an optional sign)"), text.c_str());
  }
  // Tested after the syntax, so that text which is no number gets that message and not the one
  // about the range.
  if (reading.clamped) {
    return Format(Tr("'%s' is not in range %d..%d"), text.c_str(), -kMaxToleranceMagnitude,
                  kMaxToleranceMagnitude);
  }
  // To CLI11 an empty string from a validator means accepted; other text is the error shown to the
  // user.
  return {};
}

// A budget option's text through its reading: the value, or the refusal
// (exit status 2) with the reason.
CLI::Validator BudgetValidator(BudgetUnit unit) {
  // The unit is captured by value because the validator is called during the parse, long after
  // this function has returned. The text itself is left as typed, and TakeBudgets reads it again
  // for the value.
  return CLI::Validator(
      [unit](std::string& text) {
        const BudgetReading reading = ReadBudgetValue(text, unit);
        return std::holds_alternative<std::string>(reading) ? std::get<std::string>(reading)
                                                            : std::string();
      },
      "", "budget");
}

// The count goes in twice: once to choose the singular or plural form, once to fill the %d.
std::string FrameCount(int frames) {
  return Format(TrCount("%d frame", "%d frames", static_cast<unsigned long>(frames)), frames);
}

// 589908 -> "589,908"
std::string Grouped(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  // A comma goes before a digit when the digits from there on are a multiple of three. For 1234567
  // that holds at i = 1 (six left) and i = 4 (three left), giving 1,234,567; i > 0 keeps a
  // three-digit number from starting with one.
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace

// The program is held by reference, so it must outlive this object. Quiet overrides the progress
// line. The clock for rates and elapsed time starts here too, through the member's initializer, so
// whatever the caller does between this and the run counts as run time.
ConsoleUi::ConsoleUi(const ProgramInfo& program, std::string name, int tolerance, bool quiet,
                     bool show_progress, std::FILE* out, std::FILE* err)
    : program_(program),
      name_(std::move(name)),
      tolerance_(tolerance),
      quiet_(quiet),
      show_progress_(show_progress && !quiet),
      out_(out),
      err_(err) {}

// Tells the extension warning from all others by comparing its text, and replaces it by one that
// names the file and gives examples; other messages are printed as they come.
void ConsoleUi::ShowWarning(std::string_view message) {
  // The one warning of the run loop: the name is not one of the program's.
  if (message == program_.row->warning) {
    // Copied to get a terminated string for %s.
    const std::string extension(program_.row->input_extension);
    // Formatting turns %%04d into a literal %04d, so the finished text must be printed through
    // "%s"; used as a format itself it would ask for an argument that is not there.
    std::fprintf(err_, "%s\n",
                 Format(Tr("%s: %s names no frame of %s files: give one such as clip0000%s, "
                           "or a pattern such as clip%%04d%s"),
                        program_.name, name_.c_str(), program_.file_kind, extension.c_str(),
                        extension.c_str())
                     .c_str());
    return;
  }
  // Carriage return and erase-to-end-of-line remove the progress line, which was left without a
  // newline; otherwise the message would be written over it and leave its tail showing.
  if (progress_shown_) std::fputs("\r\033[K", err_);
  // A string_view need not end in a zero byte, so its length is passed as the precision.
  std::fprintf(err_, "%s: %.*s\n", program_.name, static_cast<int>(message.size()), message.data());
}

void ConsoleUi::ShowRunMessage(std::string_view message) { run_message_ = message; }

// The answer decides whether a suspect input is used: false refuses it, true lets the frame be
// made after a warning.
bool ConsoleUi::AcceptInput(std::string_view input_name, std::string_view problem) {
  if (strict_) return false;  // the end of the run says why
  if (progress_shown_) std::fputs("\r\033[K", err_);
  // Said even when quiet: the frame is made from a file that may not be one.
  std::fprintf(err_, "%s\n",
               Format(Tr("%s: warning: %.*s: %.*s; read as an %s image all the same"),
                      program_.name, static_cast<int>(input_name.size()), input_name.data(),
                      static_cast<int>(problem.size()), problem.data(), program_.file_kind)
                   .c_str());
  return true;
}

// Counts the frame first, so the progress line includes the one just written, then prints any
// length warning before redrawing the line below it.
void ConsoleUi::FrameWritten(const FrameReport& report) {
  ++frames_done_;
  // Said even when quiet: the frame was made from a damaged or foreign file.
  if (const std::optional<std::string> warning = StreamLengthWarning(program_, report)) {
    if (progress_shown_) std::fputs("\r\033[K", err_);
    std::fprintf(err_, "%s\n", warning->c_str());
  }
  // Placed after the length warning, which has to appear even where no progress is drawn.
  if (!show_progress_) return;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  // The line is drawn over the previous one, and the erase comes last to remove what a longer
  // predecessor left. There is no newline, so the next frame can overwrite it.
  std::fprintf(err_, "\r%s\033[K",
               ProgressLine(program_, report, frames_done_, frames_in_sequence_, seconds).c_str());
  // Without a newline a buffered stream could hold the text back, and the stream is whatever the
  // constructor was given.
  std::fflush(err_);
  progress_shown_ = true;
}

// Gives nothing when the frame reports no stream length or when the stream took exactly the bytes
// of the file. Otherwise the sign of the difference picks one of two messages.
std::optional<std::string> StreamLengthWarning(const ProgramInfo& program,
                                               const FrameReport& report) {
  if (!report.stream_bytes || *report.stream_bytes == report.input_bytes) return std::nullopt;
  // Both are unsigned, so each branch subtracts the smaller from the larger. A file of 2,900 bytes
  // whose tiles take 3,000 is 100 short; the other way round, 100 are left over.
  const std::uint64_t taken = *report.stream_bytes, size = report.input_bytes;
  const int name_length = static_cast<int>(report.input_name.size());
  if (taken > size) {
    return Format(
        Tr("%s: warning: %.*s: %llu bytes, %llu short of the %llu that its 768 tiles "
           "take; the missing bytes were read as zero"),
        program.name, name_length, report.input_name.data(), static_cast<unsigned long long>(size),
        static_cast<unsigned long long>(taken - size), static_cast<unsigned long long>(taken));
  }
  return Format(
      Tr("%s: warning: %.*s: %llu bytes, %llu left over after the %llu that its 768 "
         "tiles take; they were not read"),
      program.name, name_length, report.input_name.data(), static_cast<unsigned long long>(size),
      static_cast<unsigned long long>(size - taken), static_cast<unsigned long long>(taken));
}

// Builds the line from up to four parts, leaving out those for which the numbers are not known
// yet.
std::string ProgressLine(const ProgramInfo& program, const FrameReport& report, int frames_done,
                         int frames_total, double seconds) {
  std::string line =
      Format(Tr("%s: frame %s  %s -> %s bytes"), program.name, NumberText(report.number).c_str(),
             Grouped(report.input_bytes).c_str(), Grouped(report.output_bytes).c_str());
  // Left out when the length is unknown (0) or when more frames were done than were counted
  // beforehand, which would show over 100%. The percentage is cut, not rounded: 199 of 200 shows
  // 99%, and 100% appears only with the last frame.
  if (frames_total >= frames_done && frames_total > 0) {
    line += "  " + Format(Tr("%d of %d (%d%%)"), frames_done, frames_total,
                          static_cast<int>(100LL * frames_done / frames_total));
  }
  // Guards both divisions: no rate without elapsed time, and no time left from a rate of zero.
  if (seconds > 0 && frames_done > 0) {
    const double fps = frames_done / seconds;
    line += "  " + Format(Tr("%.1f fps"), fps);
    if (frames_total > frames_done) {
      // The average rate so far, applied to the rest and rounded to whole seconds. With 20 of 200
      // frames done in 10 s the rate is 2 a second, the remaining 180 take 90 s, and the line says
      // 1:30 left.
      const auto left = static_cast<long>((frames_total - frames_done) / fps + 0.5);
      line += "  " + Format(Tr("%ld:%02ld left"), left / 60, left % 60);
    }
  }
  return line;
}

// Clears the progress line, then prints the failure, the summary and the gap warning in that
// order. The summary goes to the output stream, the other two to the error stream, so redirected
// output holds no diagnostics.
void ConsoleUi::Report(const RunSummary& summary) const {
  if (progress_shown_) std::fputs("\r\033[K", err_);
  if (summary.end == RunSummary::End::kWrongExtension) return;  // the warning said it all
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  // Taken from ExitStatus so that the printed text and the exit status cannot disagree. A sequence
  // that ends at a missing number after some frames therefore prints no failure line.
  const bool normal = ExitStatus(summary) == kExitOk;
  if (!normal) std::fprintf(err_, "%s\n", EndLine(program_, summary).c_str());
  // What was done, also after a failure part-way.
  if (!quiet_ && (normal || summary.frames_written > 0)) {
    std::fprintf(out_, "%s\n", SummaryLine(program_, summary, seconds).c_str());
  }
  // Said even when quiet: frames of the sequence were left out.
  if (const std::optional<std::string> warning = GapWarning(program_, name_, summary)) {
    std::fprintf(err_, "%s\n", warning->c_str());
  }
}

std::optional<std::string> GapWarning(const ProgramInfo& program, std::string_view name,
                                      const RunSummary& summary) {
  // The only end that can hide a gap is a normal one at a missing file. With no frame written the
  // missing file is already an error and EndLine reports it.
  const bool gap_possible = summary.end == RunSummary::End::kStopped &&
                            summary.status.code() == ErrorCode::kNotFound &&
                            summary.frames_written > 0;
  if (!gap_possible) return std::nullopt;
  // The run takes consecutive numbers, so the first one not done follows from the count: starting
  // at 0 with 12 frames written, 0 to 11 are done and 12 is missing.
  const int missing = summary.first_number + summary.frames_written;
  const LaterInputs later = FindLaterInputs(*program.row, name, missing);
  if (later.count == 0) return std::nullopt;
  // Base and extension come from the name the user gave, so the last file is shown in the user's
  // own spelling.
  const std::string base = SequenceBase(TrimTrailingSpace(name));
  const std::string extension =
      SpelledExtension(TrimTrailingSpace(name), program.row->input_extension);
  return Format(TrCount("%s: warning: %s is missing, so the run ended there and left out %d "
                        "later file of the sequence (up to %s)",
                        "%s: warning: %s is missing, so the run ended there and left out %d "
                        "later files of the sequence (up to %s)",
                        static_cast<unsigned long>(later.count)),
                program.name, summary.file.c_str(), later.count,
                (FrameStem(base, later.last) + extension).c_str());
}

// Joins program, file, reason and progress, for example "kvqpack: clip0003.s12: ... (3 frames
// before it were done)". The file is left out when the summary names none.
std::string EndLine(const ProgramInfo& program, const RunSummary& summary) {
  std::string line = std::string(program.name) + ": ";
  if (!summary.file.empty()) line += summary.file + ": ";
  // An interrupt gets its own word; for other ends the reason comes from the status.
  if (summary.end == RunSummary::End::kInterrupted) {
    line += Tr("stopped");
  } else {
    line += ConsoleText(summary.status);
    // Names the option because under --strict AcceptInput refuses a suspect input without printing
    // why.
    if (summary.status.code() == ErrorCode::kBadInput) {
      line += Tr(" (--strict: nothing is written for it or after it)");
    }
  }
  if (summary.frames_written > 0) {
    line += " " + Format(TrCount("(%d frame before it was done)", "(%d frames before it were done)",
                                 static_cast<unsigned long>(summary.frames_written)),
                         summary.frames_written);
  }
  return line;
}

// Has no default label, so a compiler's switch warning can point out an end that gets no case; the
// return after the switch covers a value outside the enumeration.
int ExitStatus(const RunSummary& summary) {
  switch (summary.end) {
    case RunSummary::End::kWrongExtension:
      return kExitUsage;
    case RunSummary::End::kCompleted:
      return kExitOk;
    case RunSummary::End::kInterrupted:
      return kExitFailure;
    case RunSummary::End::kStopped:
      // A missing file is the normal end only once something was written. If the first file is
      // missing, the same status code is a failure.
      return summary.status.code() == ErrorCode::kNotFound && summary.frames_written > 0
                 ? kExitOk
                 : kExitFailure;
  }
  return kExitFailure;
}

std::string SummaryLine(const ProgramInfo& program, const RunSummary& summary, double seconds) {
  // Images against streams, whichever way the program goes, so the decoder
  // shows the same ratio as the compressor.
  const auto larger = static_cast<double>(std::max(summary.input_bytes, summary.output_bytes));
  // With the larger total on top the ratio is never below one: 100,000 -> 25,000 and 25,000 ->
  // 100,000 both show 4.0:1. A zero total gives "-" instead of a division by zero.
  const auto smaller = static_cast<double>(std::min(summary.input_bytes, summary.output_bytes));
  const std::string ratio = smaller > 0 ? Format("%.1f:1", larger / smaller) : "-";
  std::string line =
      Format(Tr("%s: %s, %s -> %s bytes (%s), %.1f s"), program.name,
             FrameCount(summary.frames_written).c_str(), Grouped(summary.input_bytes).c_str(),
             Grouped(summary.output_bytes).c_str(), ratio.c_str(), seconds);
  if (summary.outputs_kept > 0) {
    line += Format(TrCount(", %d existing output kept", ", %d existing outputs kept",
                           static_cast<unsigned long>(summary.outputs_kept)),
                   summary.outputs_kept);
  }
  return line;
}

namespace {

// Tests existence alone; a file that cannot be read still counts.
bool FileExists(const std::string& name) { return ::access(name.c_str(), F_OK) == 0; }

// stat follows symbolic links, so a link to a folder is accepted. The mode is looked at only if
// the call succeeded.
bool IsFolder(const std::string& name) {
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A sequence numbered from 1 is missing only its 0000: say so, with the option.
void HintAtFirstNumber(const ProgramInfo& program, const std::string& file,
                       const RunOptions& options, const RunSummary& summary) {
  // Speaks up only when the very first file, number 0, was missing. After a nonzero --first the
  // user has already chosen the start.
  if (summary.end != RunSummary::End::kStopped || summary.frames_written > 0 ||
      summary.status.code() != ErrorCode::kNotFound || options.first_number != 0) {
    return;
  }
  const std::optional<SequenceNames> names = SequenceNames::For(*program.row, file, options);
  if (!names || !FileExists(names->Input(1))) return;
  std::fprintf(stderr, "%s\n",
               Format(Tr("%s: %s does not exist, but %s does: a sequence numbered from 1, as "
                         "ffmpeg numbers its frames, takes --first 1"),
                      program.name, names->Input(0).c_str(), names->Input(1).c_str())
                   .c_str());
}

// Builds the help's closing text from what the program supports; the budget paragraphs appear only
// for a program that takes budgets.
std::string Footer(const ProgramInfo& program) {
  std::string footer = Format(
      Tr("FILE is any %s file of the sequence (clip0003%s) or a printf pattern (clip%%04d%s).\n"
         "The run starts at number 0000 (or --first N) and ends at the first missing number;\n"
         "the outputs go beside the inputs (or into --output-dir) and replace older ones\n"
         "(unless --no-clobber). Exit status: 0 when the sequence ended normally, 1 when the\n"
         "work failed or stopped, 2 for a command line the program cannot follow."),
      program.file_kind, std::string(program.row->input_extension).c_str(),
      std::string(program.row->input_extension).c_str());
  if (program.notes[0] != '\0') footer += std::string("\n\n") + Tr(program.notes);
  if (program.takes_budgets) {
    footer += std::string("\n\n") +
              Tr("Budgets: --fps F [--hz 50|60] gives every frame after the first the time\n"
                 "between its blank and the one before on that machine (frame k shows\n"
                 "round(k x fields per second / F) fields after the first, as kvqrom --fps F\n"
                 "plays it), less the loader's work; --budget-t T gives the player's frame\n"
                 "routine T T-states; --budget-bytes B and --total-bytes N (K and M allowed)\n"
                 "give the ZRT bytes of each frame and of all frames together. They combine\n"
                 "and every one holds: each tile is left unchanged or coded at one of the\n"
                 "tolerances 0, 4, 8, 16, 24, 40, 64 and 128, whichever choice has the least\n"
                 "error within the frame's budgets. The first frame counts only toward the\n"
                 "bytes. A frame over its budget even with every tile unchanged is coded so,\n"
                 "with a warning.");
    footer += "\n";
    // A zero size means there is no figure to give, so the wording without one is used.
    footer += program.rom_startup_bytes > 0
                  ? Format(Tr("kvqrom adds to the frames' bytes %zu bytes (its header, start-up,\n"
                              "loader and player) and 2 bytes a frame (the frame's length), and\n"
                              "rounds the ROM up to a power of two of at least 32 KB."),
                           program.rom_startup_bytes)
                  : std::string(Tr("kvqrom adds its start-up, loader and player and 2 bytes a "
                                   "frame (the frame's length)."));
  }
  return footer;
}

// kvqpack's budget options and --report; their values are checked as they
// are read.
struct BudgetTexts {
  // The options are kept as text so that an empty string can mean "not given", and are turned into
  // numbers by TakeBudgets after the parse. Only the field rate starts with a value.
  std::string fps;
  std::string hz = "50";
  std::string tstates;
  std::string bytes;
  std::string total_bytes;
};

// CLI11 stores references to these fields and fills them during the parse, so both objects must
// outlive it. The returned options are the ones that exclude --tolerance; --report is not among
// them and combines with either.
std::vector<CLI::Option*> AddBudgetOptions(CLI::App& app, BudgetTexts& texts, RateOptions& rate) {
  // Kept in a variable because --hz below depends on it: a field rate without a frame rate is
  // refused.
  CLI::Option* fps =
      app.add_option("--fps", texts.fps,
                     Tr("Fit every frame into the player's time between its blanks at F "
                        "frames per second (as kvqrom --fps F), e.g. 12.5"))
          ->type_name("F")
          ->check(CLI::Validator(
              [](std::string& text) {
                // Only the refusal is used here. The fraction is worked out from the same text in
                // TakeBudgets.
                const RateReading reading = ReadFrameRate(text);
                return std::holds_alternative<std::string>(reading) ? std::get<std::string>(reading)
                                                                    : std::string();
              },
              "", "frame rate"));
  app.add_option("--hz", texts.hz, Tr("The machine's field rate for --fps: 50 (default) or 60"))
      ->type_name("50|60")
      ->check(CLI::Validator(
          [](std::string& text) {
            // Compared as text, so "50.0" is refused as well.
            return text == "50" || text == "60"
                       ? std::string()
                       : Format(Tr("'%s' is not a field rate (50 or 60)"), text.c_str());
          },
          "", "field rate"))
      ->needs(fps);
  CLI::Option* tstates =
      app.add_option("--budget-t", texts.tstates,
                     Tr("T-states the player's frame routine may spend on each frame"))
          ->type_name("T")
          ->check(BudgetValidator(BudgetUnit::kTStates));
  CLI::Option* bytes = app.add_option("--budget-bytes", texts.bytes,
                                      Tr("ZRT bytes each frame may take (K and M allowed)"))
                           ->type_name("B")
                           ->check(BudgetValidator(BudgetUnit::kBytes));
  CLI::Option* total = app.add_option("--total-bytes", texts.total_bytes,
                                      Tr("ZRT bytes all frames together may take (K and M "
                                         "allowed)"))
                           ->type_name("N")
                           ->check(BudgetValidator(BudgetUnit::kBytes));
  app.add_option("--report", rate.report,
                 Tr("Write per frame the bytes, the player's T-states, the tiles coded and "
                    "left stale and the PSNR against the source into this CSV file"))
      ->type_name("FILE.csv");
  return {fps, tstates, bytes, total};
}

// The values the options' checks let through.
void TakeBudgets(const BudgetTexts& texts, RateOptions& rate) {
  // An option not given becomes no limit, which differs from a limit of zero. std::get throws if
  // the reading is a refusal, so this may run only after a parse whose validators accepted the
  // same text.
  const auto value = [](const std::string& text, BudgetUnit unit) -> std::optional<std::uint64_t> {
    if (text.empty()) return std::nullopt;
    return std::get<std::uint64_t>(ReadBudgetValue(text, unit));
  };
  if (!texts.fps.empty()) rate.fps = FrameRateFraction(texts.fps);
  // The validator admits just these two texts, so everything but "60" is 50 here.
  rate.hz = texts.hz == "60" ? 60 : 50;
  rate.tstates = value(texts.tstates, BudgetUnit::kTStates);
  rate.bytes = value(texts.bytes, BudgetUnit::kBytes);
  rate.total_bytes = value(texts.total_bytes, BudgetUnit::kBytes);
}

// The last run's step, left for the process's end: each command runs one
// sequence and then returns from main, and by then every output and report
// is written and closed. The system takes the step's memory and its idle
// helper threads away at once, where joining each helper and giving back
// each region took a good part of a millisecond (a short run's tenth). Kept
// reachable, so it is no leak to a checker.
void LeaveForExit(std::unique_ptr<FrameStep> step) {
  // A plain pointer, so no destructor runs for it at exit; deleting it while still null does
  // nothing.
  static FrameStep* left = nullptr;
  delete left;  // a second run in the same process ends the first one's step
  // Takes ownership away from the unique_ptr, which would otherwise destroy the step on return.
  left = step.release();
}

// Every refusal of the command line returns before the step is built and the run begins. The
// variables bound to options must stay in scope until the parse is over, since the parser writes
// into them.
int RunParsed(const ProgramInfo& program, int argc, char** argv,
              const std::function<std::unique_ptr<FrameStep>(const CommandOptions&)>& make_step) {
  CLI::App app{Tr(program.description), program.name};
  // The help names what to give, not how the parser stores it.
  app.formatter(std::make_shared<PlainHelpFormatter>());
  TranslateHelpHeadings(app);
  app.set_help_flag("-h,--help", Tr("Print this help and exit"));
  app.set_version_flag("-V,--version", std::string(program.name) + " " + KVQ_VERSION,
                       Tr("Print the version and exit"));
  std::string file;
  bool quiet = false;
  bool strict = false;
  RunOptions run_options;
  // Lets FILE be a printf pattern as well as the name of one file.
  run_options.patterns = true;
  // Starts as valid text, so it can be parsed later even if the program has no tolerance option or
  // the user gave none.
  std::string tolerance_text = std::to_string(kDefaultTolerance);
  app.add_option("FILE", file, Tr(program.file_help))->required()->type_name("");
  app.add_flag("-q,--quiet", quiet, Tr("Print nothing but warnings and errors"));
  // Stays null for a program without a tolerance, which is why it is tested before the exclusions
  // are set.
  CLI::Option* tolerance = nullptr;
  if (program.takes_tolerance) {
    tolerance = app.add_option("-t,--tolerance", tolerance_text,
                               Tr("Error bound per run (default 8; 0 is not lossless, see below)"))
                    ->type_name("N")
                    ->check(CLI::Validator(CheckToleranceText, "", "decimal tolerance"));
  }
  CommandOptions options;
  BudgetTexts budget_texts;
  if (program.takes_budgets) {
    // Under a budget the tolerance is chosen per tile.
    for (CLI::Option* budget : AddBudgetOptions(app, budget_texts, options.rate)) {
      // Giving both, such as -t 8 --fps 12.5, is then a parse error.
      if (tolerance != nullptr) tolerance->excludes(budget);
    }
  }
  if (program.takes_threads) {
    // Zero is allowed and means all cores. The emptied description keeps the range out of the
    // help.
    app.add_option("-j,--threads", options.threads,
                   Tr("Threads to code with (default: all cores; the output is the same for any "
                      "number)"))
        ->type_name("N")
        ->check(DecimalNumber())
        ->check(CLI::Range(0, 1024).description(""));
    // The reference search that the fast one is measured and tested against.
    app.add_flag("--straightforward-search", options.straightforward_search)->group("");
  }
  app.add_option("--first", run_options.first_number,
                 Tr("Start at number N instead of 0000 (1 for frames numbered as ffmpeg does)"))
      ->type_name("N")
      ->check(CLI::Range(0, kLastFrameNumber).description(""));
  app.add_option("-o,--output-dir", run_options.output_dir,
                 Tr("Write the outputs into this folder instead of beside the inputs"))
      ->type_name("DIR");
  app.add_flag("--no-clobber", run_options.keep_existing,
               Tr("Keep outputs that exist (their frames are still made, for the next ones)"));
  // Offered only where the frame step judges its inputs; elsewhere the flag would have no effect.
  if (program.checks_inputs) {
    app.add_flag("--strict", strict,
                 Tr("Stop at an input that is not a proper S12 image instead of warning"));
  }
  app.footer(Footer(program));
  try {
    // CLI11 also throws for --help and --version, so the handler below serves those as well as
    // real errors.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // A name such as -x0000.s12 is taken for an option and the file then
    // seems missing; say what was not understood and how to pass such a name.
    const std::vector<std::string> unknown = app.remaining();
    // Checked before the general case, because the parser's own message would speak of a missing
    // FILE and not of the argument it failed to recognise.
    if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && !unknown.empty()) {
      std::fprintf(stderr, "%s\n",
                   Format(Tr("%s: unknown option %s (a file name that starts with a dash goes "
                             "after --)"),
                          program.name, unknown.front().c_str())
                       .c_str());
      return kExitUsage;
    }
    // Prints the help, the version or the error and returns CLI11's code. That is zero for help
    // and version; its various error codes all become the one usage status.
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  }
  if (file == "-") {
    std::fprintf(stderr, "%s\n",
                 Format(Tr("%s: '-' cannot stand for a sequence: the program reads numbered "
                           "files, so give one of them (clip0000%s) or a pattern"),
                        program.name, std::string(program.row->input_extension).c_str())
                     .c_str());
    return kExitUsage;
  }
  // Found out here, a mistyped folder costs no work; otherwise it would show only when an output
  // is written.
  if (!run_options.output_dir.empty() && !IsFolder(run_options.output_dir)) {
    std::fprintf(stderr, "%s\n",
                 Format(Tr("%s: --output-dir %s: no such folder"), program.name,
                        run_options.output_dir.c_str())
                     .c_str());
    return kExitUsage;
  }

  if (program.takes_budgets) {
    // Has to come before make_step, which receives these options.
    TakeBudgets(budget_texts, options.rate);
    options.rate.first_number = run_options.first_number;
    if (options.rate.total_bytes) {
      // Checked before anything is written: every frame takes at least the
      // flag bits of its tiles.
      const int frames = CountSequenceInputs(*program.row, file, run_options);
      // Widened before multiplying, so the product is formed in 64 bits. With no input found the
      // minimum is zero, the check passes, and the missing file is left to the run.
      const std::uint64_t least = static_cast<std::uint64_t>(frames) * kUnchangedFrameBytes;
      if (*options.rate.total_bytes < least) {
        std::fprintf(stderr, "%s\n",
                     Format(Tr("%s: --total-bytes %s: the %d frames of the sequence take at "
                               "least %s bytes (%zu a frame, every tile unchanged)"),
                            program.name, budget_texts.total_bytes.c_str(), frames,
                            Grouped(least).c_str(), kUnchangedFrameBytes)
                         .c_str());
        return kExitUsage;
      }
      // Set only with a total budget, the one limit here that spans the whole sequence.
      options.rate.frames = frames;
    }
  }

  // Progress uses control sequences, so it is drawn only on a terminal and stays out of a
  // redirected log.
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  ConsoleUi ui(program, file, ParseTolerance(tolerance_text), quiet, terminal);
  ui.set_strict(strict);
  ui.set_run_options(run_options);
  // The count serves only the progress line, so the search for files is skipped when none is
  // drawn.
  if (terminal && !quiet) {
    ui.set_frames_in_sequence(CountSequenceInputs(*program.row, file, run_options));
  }
  AllocRegistry registry;
  std::unique_ptr<FrameStep> step = make_step(options);
  const RunSummary summary =
      RunSequence(*program.row, *step, ui, registry, kLastFrameNumber, run_options);
  // Comes before the hint, so the user reads which file was missing and then the likely remedy.
  ui.Report(summary);
  HintAtFirstNumber(program, file, run_options, summary);
  int status = ExitStatus(summary);
  // The step may still report a problem after the last frame. It turns even a normal end into a
  // failure, so the status is settled only after this call.
  if (const std::optional<std::string> problem = step->RunEnded()) {
    std::fprintf(stderr, "%s: %s\n", program.name, problem->c_str());
    status = kExitFailure;
  }
  // Must follow RunEnded, since the step is empty once moved.
  LeaveForExit(std::move(step));
  return status;
}

}  // namespace

int RunCommand(const ProgramInfo& program, int argc, char** argv,
               const std::function<std::unique_ptr<FrameStep>(const CommandOptions&)>& make_step) {
  // A file size limit then fails the write, which the run reports, instead of
  // killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
  // Needed before RunParsed, which translates the help texts while it declares the options.
  InitMessages();
  // RunParsed is an argument and so finishes first; the check of standard output then covers the
  // summary and help it printed.
  return WithStandardOutputChecked(program.name, RunParsed(program, argc, argv, make_step));
}

}  // namespace kvq
