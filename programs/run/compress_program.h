// kvqpack's side of the sequence run: how it names its files and its frame
// step, which takes the tolerance as a number from the front end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "compress/compressor.h"
#include "run/input_checks.h"
#include "run/run_loop.h"

namespace kvq {

inline constexpr ProgramRow kCompressorRow{"S12ファイルを指定して下さい", ".s12", ".kvq"};

// The compressor's frame step: the tolerance is taken from the front end once
// per run, and every run starts from a black reference. On more than one
// thread it takes frames ahead, so that no frame waits for the slowest tile
// of the one before, nor for its file to be read or written.
class CompressStep : public FrameStep {
 public:
  // Enough to keep reading and writing off the workers' way; each frame
  // ahead holds its source and its tiles' bits (about 110 KB).
  static constexpr int kFramesAhead = 4;

  explicit CompressStep(CompressorOptions options = {})
      : compressor_(std::make_unique<Compressor>(kDefaultTolerance, WithFramesAhead(options))) {}
  void BeginRun(UiOperations& ui) override {
    compressor_->set_tolerance(ui.Tolerance());
    compressor_->ClearReference();
  }
  // Bytes 0..54278 of an S12 file: the header and every row of the image.
  std::size_t InputLimit() const override { return kFrameImageSize; }
  std::span<const std::uint8_t> ConvertFrame(std::span<const std::uint8_t> buffer,
                                             std::uint32_t /*length*/) override {
    // The whole buffer: a short file reads on into the zero fill.
    return compressor_->CompressFrame(buffer);
  }
  // Frames ahead keep each tile's reconstruction as it is made.
  void FrameStored() override {
    if (FramesAhead() == 0) compressor_->KeepReconstruction();
  }
  int FramesAhead() const override { return compressor_->frames_ahead(); }
  void SubmitFrame(std::span<const std::uint8_t> buffer, std::uint32_t /*length*/) override {
    compressor_->SubmitFrame(buffer);
  }
  std::span<const std::uint8_t> TakeOutput() override { return compressor_->TakeStream(); }
  void EndFrames() override { compressor_->EndFrames(); }
  std::optional<std::string> InputProblem(std::span<const std::uint8_t> data,
                                          std::uint64_t file_size) const override {
    return S12InputProblem(data, file_size);
  }

  const Compressor& compressor() const { return *compressor_; }

 private:
  static CompressorOptions WithFramesAhead(CompressorOptions options) {
    options.frames_ahead = kFramesAhead;
    return options;
  }

  std::unique_ptr<Compressor> compressor_;
};

}  // namespace kvq
