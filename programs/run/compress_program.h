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
// per run, and every run starts from a black reference.
class CompressStep : public FrameStep {
 public:
  explicit CompressStep(CompressorOptions options = {})
      : compressor_(std::make_unique<Compressor>(kDefaultTolerance, options)) {}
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
  void FrameStored() override { compressor_->KeepReconstruction(); }
  std::optional<std::string> InputProblem(std::span<const std::uint8_t> data,
                                          std::uint64_t file_size) const override {
    return S12InputProblem(data, file_size);
  }

  const Compressor& compressor() const { return *compressor_; }

 private:
  std::unique_ptr<Compressor> compressor_;
};

}  // namespace kvq
