// kvqpack's frame step under budgets or with a report: the budgeted
// compressor (ratecontrol/rate_compressor.h) or the plain one measured frame
// by frame, the warnings for frames over their budgets, and the CSV report.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "compress/compressor.h"
#include "ratecontrol/player_track.h"
#include "ratecontrol/rate_compressor.h"
#include "run/budget_value.h"
#include "run/input_checks.h"
#include "run/run_loop.h"

namespace kvq {

// What the command line's budgets ask of the budgeted compressor.
rate::RateBudgets BudgetsOf(const RateOptions& options);

class RateStep : public FrameStep {
 public:
  RateStep(CompressorOptions compressor, RateOptions rate);
  void BeginRun(UiOperations& ui) override;
  std::size_t InputLimit() const override { return kFrameImageSize; }
  std::span<const std::uint8_t> ConvertFrame(std::span<const std::uint8_t> buffer,
                                             std::uint32_t length) override;
  void FrameStored() override;
  std::optional<std::string> InputProblem(std::span<const std::uint8_t> data,
                                          std::uint64_t file_size) const override {
    return S12InputProblem(data, file_size);
  }
  std::optional<std::string> RunEnded() override;

 private:
  void WarnIfOver(const rate::RateFrame& frame) const;

  RateOptions rate_;
  std::unique_ptr<rate::RateCompressor> budgeted_;  // under budgets
  std::unique_ptr<Compressor> plain_;               // a plain run with a report
  rate::FrameMeter meter_;
  UiOperations* ui_ = nullptr;
  int frame_ = 0;  // of the run
  rate::RateFrame last_;
  std::string report_;
};

// The step kvqpack's command line asks for: the plain one of the dialog
// unless budgets or a report are given.
std::unique_ptr<FrameStep> MakeCompressStep(CompressorOptions compressor, const RateOptions& rate);

}  // namespace kvq
