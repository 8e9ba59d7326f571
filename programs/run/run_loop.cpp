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

int CountSequenceInputs(const ProgramRow& row, std::string_view name) {
  const std::string trimmed = TrimTrailingSpace(name);
  if (!IsFrameName(trimmed, row.input_extension)) return 0;
  const std::string base = SequenceBase(trimmed);
  const std::string extension = SpelledExtension(trimmed, row.input_extension);
  int count = 0;
  while (count <= kLastFrameNumber &&
         ::access((FrameStem(base, count) + extension).c_str(), F_OK) == 0) {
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
  const auto slash = base.find_last_of('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : base.substr(0, slash));
  const std::string prefix = slash == std::string::npos ? base : base.substr(slash + 1);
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
Error CheckOutputsAgainstInputs(const std::string& base, const std::string& input_extension,
                                std::string_view output_extension, int last_number,
                                std::string& file) {
  InputFiles inputs;
  int count = 0;
  for (; count <= last_number; ++count) {
    const std::string input_name = FrameStem(base, count) + input_extension;
    if (!IdentityOf(input_name)) break;  // where the run will end
    inputs.Add(input_name);
  }
  for (int number = 0; number < count; ++number) {
    file = FrameStem(base, number) + std::string(output_extension);
    if (Error refused = inputs.CheckOutput(file); !refused.ok()) {
      return FileError(ErrorCode::kCannotCreate, refused.message());
    }
  }
  file.clear();
  return Error();
}

}  // namespace

RunSummary RunSequence(const ProgramRow& row, FrameStep& step, UiOperations& ui,
                       AllocRegistry& registry, int last_number) {
  RunSummary summary;
  const std::string name = TrimTrailingSpace(ui.NameText());
  if (!IsFrameName(name, row.input_extension)) {
    summary.end = RunSummary::End::kWrongExtension;
    ui.ShowWarning(row.warning);
    return summary;
  }
  step.BeginRun(ui);
  const std::string base = SequenceBase(name);
  const std::string input_extension = SpelledExtension(name, row.input_extension);

  summary.end = RunSummary::End::kCompleted;
  summary.status = CheckOutputsAgainstInputs(base, input_extension, row.output_extension,
                                             last_number, summary.file);
  for (int number = 0; summary.status.ok() && number <= last_number; ++number) {
    const std::string stem = FrameStem(base, number);
    const std::string input_name = stem + input_extension;
    ui.FrameStarting(number, input_name);
    ReadResult input = ReadWholeFile(input_name, kZeroFill, registry, step.InputLimit());
    if (!input.status.ok()) {
      summary.status = std::move(input.status);
      summary.file = input_name;
      break;
    }
    const std::span<const std::uint8_t> output = step.ConvertFrame(input.buffer, input.length);
    const std::string output_name = stem + std::string(row.output_extension);
    Error written = WriteWholeFile(output_name, output);
    if (!written.ok()) {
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
