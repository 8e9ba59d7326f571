/*
 * Drives a FrameStep over numbered files. RunSequence derives the names, begins the step, checks
 * the outputs against the inputs and then passes one RunState to RunFrameByFrame or
 * RunFramesAhead, depending on FramesAhead(). Both loops read through ReadInput and store through
 * StoreOutput, and the shared RunSummary collects counts, the failing file and the way the run
 * ended. A status that is not ok ends the run, and its message goes to the front end.
 * CountSequenceInputs and FindLaterInputs only look at which files are present.
 */
#include "run/run_loop.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <deque>

#include "run/typed_text.h"

namespace kvq {

std::string InterruptedMessage(int frames_written) {
  return std::string(kMsgInterrupted) + "\n" + std::to_string(frames_written) +
         " フレームを書き込みました";
}

namespace {

std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const std::string file = SplitPath(name).name;
  return folder.back() == '/' ? folder + file : folder + "/" + file;
}

}  // namespace

// A name that looks like a pattern is settled in the first branch: if it does not parse or has the
// wrong extension it is refused, not tried again as a four-digit name.
std::optional<SequenceNames> SequenceNames::For(const ProgramRow& row, std::string_view name_text,
                                                const RunOptions& options) {
  const std::string name = TrimTrailingSpace(name_text);
  SequenceNames names;
  names.output_extension_ = row.output_extension;
  names.output_dir_ = options.output_dir;
  if (options.patterns && NumberedPattern::LooksLikePattern(name)) {
    Result<NumberedPattern> pattern = NumberedPattern::Parse(name);
    if (!pattern.ok() || !HasExtension(name, row.input_extension)) return std::nullopt;
    names.pattern_ = pattern.value();
    names.input_extension_ = SpelledExtension(name, row.input_extension);
    return names;
  }
  if (!IsFrameName(name, row.input_extension)) return std::nullopt;
  names.base_ = SequenceBase(name);
  names.input_extension_ = SpelledExtension(name, row.input_extension);
  return names;
}

std::string SequenceNames::Input(int number) const {
  return pattern_ ? pattern_->Name(number) : FrameStem(base_, number) + input_extension_;
}

// Cutting by length works because For accepts only names that end in the input extension:
// clip0007.KVQ loses four characters and becomes clip0007.zrt for an output extension of .zrt.
std::string SequenceNames::Output(int number) const {
  const std::string input = Input(number);
  const std::string stem = input.substr(0, input.size() - input_extension_.size());
  return InFolder(output_dir_, stem + std::string(output_extension_));
}

// Tests for existence only, so a file that cannot be read still counts. With first number 5 and
// files 0005 to 0007 present the result is 3.
int CountSequenceInputs(const ProgramRow& row, std::string_view name, const RunOptions& options) {
  const std::optional<SequenceNames> names = SequenceNames::For(row, name, options);
  if (!names) return 0;
  int count = 0;
  while (options.first_number + count <= kLastFrameNumber &&
         ::access(names->Input(options.first_number + count).c_str(), F_OK) == 0) {
    ++count;
  }
  return count;
}

LaterInputs FindLaterInputs(const ProgramRow& row, std::string_view name, int missing) {
  LaterInputs later;
  const std::string trimmed = TrimTrailingSpace(name);
  if (!IsFrameName(trimmed, row.input_extension)) return later;
  const std::string base = SequenceBase(trimmed);
  const std::string extension = SpelledExtension(trimmed, row.input_extension);
  const auto [folder, prefix] = SplitPath(base);
  constexpr std::size_t kDigits = 4;
  DIR* listing = ::opendir(folder.c_str());
  // A folder that cannot be listed gives the same answer as one without later files: count 0 and
  // last -1.
  if (listing == nullptr) return later;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view file = entry->d_name;
    // The exact length comes first, so prefix and extension cannot overlap and just four
    // characters lie between them. For prefix a and .kvq, a0012.kvq has the required 9 characters,
    // while a00123.kvq has 10 and is skipped.
    if (file.size() != prefix.size() + kDigits + extension.size() || !file.starts_with(prefix) ||
        !file.ends_with(extension)) {
      continue;
    }
    const std::string_view digits = file.substr(prefix.size(), kDigits);
    // std::stoi throws on text without digits and would accept a sign or blanks, so only four
    // plain digits get through to it.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    const int number = std::stoi(std::string(digits));
    if (number <= missing) continue;
    ++later.count;
    later.last = std::max(later.last, number);
  }
  ::closedir(listing);
  return later;
}

namespace {

// An output of the run that is one of its inputs (a link, a second name)
// would destroy a frame before it is read: that is refused before the run
// writes anything. `file` is set to the output.
Error CheckOutputsAgainstInputs(const SequenceNames& names, int first_number, int last_number,
                                std::string& file) {
  InputFiles inputs;
  int end = first_number;
  // Every input up to the first absent one is collected before an output is tested, since an early
  // output may be the same file as a much later input.
  for (; end <= last_number; ++end) {
    const std::string input_name = names.Input(end);
    if (!IdentityOf(input_name)) break;  // where the run will end
    inputs.Add(input_name);
  }
  for (int number = first_number; number < end; ++number) {
    file = names.Output(number);
    if (Error refused = inputs.CheckOutput(file); !refused.ok()) {
      return FileError(ErrorCode::kCannotCreate, refused.message());
    }
  }
  // The loop leaves the last tested output in file; a run that may go on must not start with a
  // failing file named.
  file.clear();
  return Error();
}

}  // namespace

namespace {

// One run's place: what it reads and writes, and what it has done so far.
struct RunState {
  // The reference members point at objects of RunSequence and its caller, so a RunState must not
  // outlive that call.
  const SequenceNames& names;
  FrameStep& step;
  UiOperations& ui;
  AllocRegistry& registry;
  int last_number;
  const RunOptions& options;
  RunSummary& summary;
};

// A failure that ends the run, and the file it happened to.
struct RunFailure {
  Error status;
  std::string file;
};

// Reads frame `number`'s input and asks the front end about a suspect one;
// empty on success.
std::optional<RunFailure> ReadInput(RunState& run, int number, ReadResult& input) {
  const std::string input_name = run.names.Input(number);
  // Announced before the read, so the front end also hears of the number whose file turns out to
  // be missing.
  run.ui.FrameStarting(number, input_name);
  input = ReadWholeFile(input_name, kZeroFill, run.registry, run.step.InputLimit());
  if (!input.status.ok()) return RunFailure{std::move(input.status), input_name};
  // The step judges the bytes that were read, at most InputLimit() of them, together with the
  // file's real size. A refusal by the front end becomes a kBadInput failure carrying the
  // problem's text.
  if (const auto problem = run.step.InputProblem(input.data(), input.file_size)) {
    if (!run.ui.AcceptInput(input_name, *problem)) {
      return RunFailure{Error(ErrorCode::kBadInput, *problem), input_name};
    }
  }
  return std::nullopt;
}

// Stores frame `number`'s output and tells the front end; false when the run
// ends here (the write failed, or the front end asked to stop).
bool StoreOutput(RunState& run, int number, std::uint64_t input_bytes,
                 std::span<const std::uint8_t> output) {
  RunSummary& summary = run.summary;
  const std::string output_name = run.names.Output(number);
  // A kept output still had its frame made: the next frame is coded
  // against it.
  const bool keep = run.options.keep_existing && ::access(output_name.c_str(), F_OK) == 0;
  if (keep) {
    ++summary.outputs_kept;
    run.ui.OutputKept(output_name);
  } else if (Error written = WriteWholeFile(output_name, output); !written.ok()) {
    summary.status = std::move(written);
    summary.file = output_name;
    return false;
  }
  // Comes after the write, so a failed write leaves the step's reference where it was; a kept
  // output passes here too.
  run.step.FrameStored();
  run.registry.Release();
  ++summary.frames_written;
  summary.input_bytes += input_bytes;
  // For a kept output this adds the size of the frame just made, not that of the file on disk.
  summary.output_bytes += output.size();
  const std::string input_name = run.names.Input(number);
  run.ui.FrameWritten(FrameReport{number, input_name, output_name, input_bytes, output.size(),
                                  run.step.StreamBytesTaken()});
  // The front end is not asked after the last frame, so a run that has done all its numbers ends
  // as completed, not as interrupted.
  if (number < run.last_number && run.ui.StopRequested()) {
    summary.end = RunSummary::End::kInterrupted;
    return false;
  }
  return true;
}

void RunFrameByFrame(RunState& run) {
  // The status may already be bad on entry, when an output was found to be an input; then no frame
  // is read.
  for (int number = run.options.first_number; run.summary.status.ok() && number <= run.last_number;
       ++number) {
    ReadResult input;
    if (std::optional<RunFailure> failed = ReadInput(run, number, input)) {
      run.summary.status = std::move(failed->status);
      run.summary.file = std::move(failed->file);
      return;
    }
    const std::span<const std::uint8_t> output = run.step.ConvertFrame(input.buffer, input.length);
    if (!StoreOutput(run, number, input.file_size, output)) return;
  }
}

// Inputs are read while earlier frames are still being made; a failed read
// ends the run only after every frame before it was stored, as it would one
// frame at a time, and nothing after it is stored.
void RunFramesAhead(RunState& run) {
  // An output is taken some rounds after its input was read, so the number and input size wait
  // here in the order of submission.
  struct Pending {
    int number;
    std::uint64_t input_bytes;
  };
  std::deque<Pending> pending;
  std::optional<RunFailure> read_failure;
  const auto ahead = static_cast<std::size_t>(run.step.FramesAhead());
  int next = run.options.first_number;
  bool stored = run.summary.status.ok();
  while (stored) {
    // Tops up the frames in hand before each take. With ahead at 3, frames 0, 1 and 2 are
    // submitted, 0 is taken and stored, then 3 is submitted.
    while (!read_failure && next <= run.last_number && pending.size() < ahead) {
      ReadResult input;
      read_failure = ReadInput(run, next, input);
      if (read_failure) break;
      run.step.SubmitFrame(input.buffer, input.length);
      // SubmitFrame has copied the input, so its buffer need not wait for the output.
      run.registry.Release();
      pending.push_back(Pending{next, input.file_size});
      ++next;
    }
    // Nothing in hand after the top-up means the last number is done, or a read failed and the
    // frames before it are all stored.
    if (pending.empty()) break;
    const std::span<const std::uint8_t> output = run.step.TakeOutput();
    stored = StoreOutput(run, pending.front().number, pending.front().input_bytes, output);
    pending.pop_front();
  }
  // Also reached after a failed write or a stop, when submitted frames may still be untaken.
  run.step.EndFrames();
  // A write failure or a stop at an earlier frame takes precedence over a read failure found
  // further ahead.
  if (stored && read_failure) {
    run.summary.status = std::move(read_failure->status);
    run.summary.file = std::move(read_failure->file);
  }
}

}  // namespace

RunSummary RunSequence(const ProgramRow& row, FrameStep& step, UiOperations& ui,
                       AllocRegistry& registry, int last_number, const RunOptions& options) {
  RunSummary summary;
  summary.first_number = options.first_number;
  const std::optional<SequenceNames> names = SequenceNames::For(row, ui.NameText(), options);
  if (!names) {
    summary.end = RunSummary::End::kWrongExtension;
    ui.ShowWarning(row.warning);
    return summary;
  }
  // Comes after the name test, so a wrong name leaves the step untouched.
  step.BeginRun(ui);

  summary.end = RunSummary::End::kCompleted;
  summary.status =
      CheckOutputsAgainstInputs(*names, options.first_number, last_number, summary.file);
  RunState run{*names, step, ui, registry, last_number, options, summary};
  if (step.FramesAhead() > 0) {
    RunFramesAhead(run);
  } else {
    RunFrameByFrame(run);
  }
  registry.Release();
  // A missing input is a failed read like any other: with files 0000 to 0011 and no lower last
  // number, the run ends at 0012 as kStopped with 12 frames written.
  if (!summary.status.ok()) summary.end = RunSummary::End::kStopped;
  if (summary.end == RunSummary::End::kInterrupted) {
    ui.ShowRunMessage(InterruptedMessage(summary.frames_written));
  } else {
    ui.ShowRunMessage(summary.status.ok() ? kMsgFinished : summary.status.message());
  }
  return summary;
}

}  // namespace kvq
