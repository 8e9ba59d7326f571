#include "run/run_loop.h"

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
  for (int number = 0; number <= last_number; ++number) {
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
