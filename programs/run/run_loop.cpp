#include "run/run_loop.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>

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

std::string SequenceNames::Output(int number) const {
  const std::string input = Input(number);
  const std::string stem = input.substr(0, input.size() - input_extension_.size());
  return InFolder(output_dir_, stem + std::string(output_extension_));
}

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
  if (listing == nullptr) return later;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view file = entry->d_name;
    if (file.size() != prefix.size() + kDigits + extension.size() || !file.starts_with(prefix) ||
        !file.ends_with(extension)) {
      continue;
    }
    const std::string_view digits = file.substr(prefix.size(), kDigits);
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
  file.clear();
  return Error();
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
  step.BeginRun(ui);

  summary.end = RunSummary::End::kCompleted;
  summary.status =
      CheckOutputsAgainstInputs(*names, options.first_number, last_number, summary.file);
  for (int number = options.first_number; summary.status.ok() && number <= last_number; ++number) {
    const std::string input_name = names->Input(number);
    ui.FrameStarting(number, input_name);
    ReadResult input = ReadWholeFile(input_name, kZeroFill, registry, step.InputLimit());
    if (!input.status.ok()) {
      summary.status = std::move(input.status);
      summary.file = input_name;
      break;
    }
    if (const auto problem = step.InputProblem(input.data(), input.file_size)) {
      if (!ui.AcceptInput(input_name, *problem)) {
        summary.status = Error(ErrorCode::kBadInput, *problem);
        summary.file = input_name;
        break;
      }
    }
    const std::span<const std::uint8_t> output = step.ConvertFrame(input.buffer, input.length);
    const std::string output_name = names->Output(number);
    // A kept output still had its frame made: the next frame is coded
    // against it.
    const bool keep = options.keep_existing && ::access(output_name.c_str(), F_OK) == 0;
    if (keep) {
      ++summary.outputs_kept;
      ui.OutputKept(output_name);
    } else if (Error written = WriteWholeFile(output_name, output); !written.ok()) {
      summary.status = std::move(written);
      summary.file = output_name;
      break;
    }
    step.FrameStored();
    registry.Release();
    ++summary.frames_written;
    summary.input_bytes += input.file_size;
    summary.output_bytes += output.size();
    ui.FrameWritten(FrameReport{number, input_name, output_name, input.file_size, output.size(),
                                step.StreamBytesTaken()});
    if (number < last_number && ui.StopRequested()) {
      summary.end = RunSummary::End::kInterrupted;
      break;
    }
  }
  registry.Release();
  if (!summary.status.ok()) summary.end = RunSummary::End::kStopped;
  if (summary.end == RunSummary::End::kInterrupted) {
    ui.ShowRunMessage(InterruptedMessage(summary.frames_written));
  } else {
    ui.ShowRunMessage(summary.status.ok() ? kMsgFinished : summary.status.message());
  }
  return summary;
}

}  // namespace kvq
