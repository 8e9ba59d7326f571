// The frame-sequence run shared by the three programs: derive the numbered
// names from the chosen file, then read, convert and write frame 0000, 0001,
// ... until the first file that cannot be read or written.
//
// The run talks to its front end (dialog, command line, test) only through
// UiOperations, and to the program's work only through FrameStep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/tolerance.h"
#include "run/file_io.h"
#include "run/frame_names.h"

namespace kvq {

// How one program names its files (each program's row lies with its frame
// step). A chosen name must end in four digits and the input extension (in
// any case); the inputs keep the extension as the name spells it, the outputs
// take the program's own.
struct ProgramRow {
  std::string_view warning;  // shown when the name is not such a name
  std::string_view input_extension;
  std::string_view output_extension;
};

struct FrameReport {
  int number = 0;
  std::string_view input_name;
  std::string_view output_name;
  std::uint64_t input_bytes = 0;  // the input file's real size
  std::size_t output_bytes = 0;
  // For a stream: the bytes its 768 tiles took, which differ from the file's
  // size when it was cut short or has bytes after its last tile.
  std::optional<std::uint64_t> stream_bytes;
};

// How a command line may widen a run beyond the dialog's: another first
// number, a printf pattern for the names, outputs in another folder, and
// existing outputs kept. The defaults are the dialog's run.
struct RunOptions {
  int first_number = 0;
  bool patterns = false;   // a name with a %d conversion names the inputs
  std::string output_dir;  // empty: each output beside its input
  bool keep_existing = false;
};

// The input and output names of each frame number of one run.
class SequenceNames {
 public:
  // Empty when the name is not one of the program's frames (nor, where
  // patterns are taken, a pattern whose name ends in its input extension).
  static std::optional<SequenceNames> For(const ProgramRow& row, std::string_view name_text,
                                          const RunOptions& options = {});
  std::string Input(int number) const;
  std::string Output(int number) const;

 private:
  SequenceNames() = default;
  std::optional<NumberedPattern> pattern_;
  std::string base_;             // the chain's rule: base + 4 digits + extension
  std::string input_extension_;  // as the name spells it
  std::string_view output_extension_;
  std::string output_dir_;
};

// What a run needs from a user interface.
class UiOperations {
 public:
  virtual ~UiOperations() = default;
  virtual std::string NameText() = 0;
  // Only the compressor asks, once per run after the name passed its test. The
  // front end turns its text into the number.
  virtual int Tolerance() { return kDefaultTolerance; }
  virtual void ShowWarning(std::string_view message) = 0;
  virtual void ShowRunMessage(std::string_view message) = 0;
  // Called after each frame's output was stored; a dialog may ignore it.
  virtual void FrameWritten(const FrameReport& /*report*/) {}
  // Called before a frame's input is read, so a front end can show progress.
  virtual void FrameStarting(int /*number*/, std::string_view /*input_name*/) {}
  // Asked after each stored frame: true ends the run there, so every output
  // written so far is whole.
  virtual bool StopRequested() { return false; }
  // An input the frame step finds suspect (a foreign file, a wrong size): true
  // goes on with it, as the dialog always does; false ends the run there
  // with nothing written for that frame.
  virtual bool AcceptInput(std::string_view /*input_name*/, std::string_view /*problem*/) {
    return true;
  }
  // An output kept because it exists and the run keeps existing outputs.
  virtual void OutputKept(std::string_view /*output_name*/) {}
};

// One program's work on one frame.
class FrameStep {
 public:
  virtual ~FrameStep() = default;
  // Once per run, after the name passed its test (clears any reference frame).
  virtual void BeginRun(UiOperations& ui) = 0;
  // The most bytes of an input file the step can use; no more are read.
  virtual std::size_t InputLimit() const { return kWholeFile; }
  // `buffer` holds the file's first `length` bytes (at most InputLimit())
  // followed by zero fill; the result
  // stays valid until the next call.
  virtual std::span<const std::uint8_t> ConvertFrame(std::span<const std::uint8_t> buffer,
                                                     std::uint32_t length) = 0;
  // The output of the frame was stored: keep what the next frame needs.
  virtual void FrameStored() {}
  // A step may take frames ahead of the one whose output is stored next:
  // up to this many handed in and not yet taken (0: one at a time, through
  // ConvertFrame). The run then reads inputs ahead, hands each in as it is
  // read (SubmitFrame copies it) and takes the outputs in the same order;
  // frames handed in after the run's end are coded but never stored.
  virtual int FramesAhead() const { return 0; }
  virtual void SubmitFrame(std::span<const std::uint8_t> /*buffer*/, std::uint32_t /*length*/) {}
  // The output of the oldest frame handed in and not yet taken, valid until
  // the next call.
  virtual std::span<const std::uint8_t> TakeOutput() { return {}; }
  // No more frames follow in this run (called before RunEnded).
  virtual void EndFrames() {}
  // The command line's run has ended (normally or not): what the step
  // writes besides the frames, or why it could not.
  virtual std::optional<std::string> RunEnded() { return std::nullopt; }
  // For a step that reads a stream: the bytes the last frame's fields took,
  // counting those past the end of a short input.
  virtual std::optional<std::uint64_t> StreamBytesTaken() const { return std::nullopt; }
  // What is off about an input, judged from its first bytes and its size;
  // the run asks the front end whether to go on (AcceptInput).
  virtual std::optional<std::string> InputProblem(std::span<const std::uint8_t> /*data*/,
                                                  std::uint64_t /*file_size*/) const {
    return std::nullopt;
  }
};

struct RunSummary {
  enum class End {
    kWrongExtension,  // not a frame's name; nothing was touched
    kStopped,         // a file could not be read or written; `status` says why
    kCompleted,       // all numbers 0000..9999 were processed
    kInterrupted,     // the front end asked to stop between two frames
  };
  End end = End::kStopped;
  Error status;
  std::string file;        // the file whose read or write ended the run
  int frames_written = 0;  // outputs stored or, with keep_existing, kept
  int outputs_kept = 0;
  int first_number = 0;
  std::uint64_t input_bytes = 0;
  std::uint64_t output_bytes = 0;
};

// The end-of-run text of a run stopped by its front end.
std::string InterruptedMessage(int frames_written);

// How many inputs of the sequence that `name` (a name as typed) belongs to
// exist, from 0000 up to the first missing number; 0 for a name that is no
// frame's name.
int CountSequenceInputs(const ProgramRow& row, std::string_view name,
                        const RunOptions& options = {});

// The files of that sequence numbered after `missing` (up to 9999) that a
// run ending at the missing number left out, from one listing of the folder.
struct LaterInputs {
  int count = 0;
  int last = -1;  // the highest number found
};
LaterInputs FindLaterInputs(const ProgramRow& row, std::string_view name, int missing);

RunSummary RunSequence(const ProgramRow& row, FrameStep& step, UiOperations& ui,
                       AllocRegistry& registry, int last_number = kLastFrameNumber,
                       const RunOptions& options = {});

}  // namespace kvq
