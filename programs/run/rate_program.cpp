/*
 * Compresses a sequence frame by frame, either under budgets or plainly with each frame measured,
 * and gathers one CSV row per stored frame. The constructor picks one of two compressors for the
 * life of the step, and the other pointer stays null. ConvertFrame codes a frame and leaves its
 * figures in last_; FrameStored then keeps the reconstruction and turns last_ into a row. The two
 * calls must therefore alternate, after a BeginRun that clears what an earlier run left. RunEnded
 * writes the gathered text in one go.
 */
#include "run/rate_program.h"

#include <cmath>

#include "run/compress_program.h"
#include "run/console.h"
#include "run/file_io.h"
#include "run/frame_names.h"
#include "run/messages.h"

namespace kvq {

namespace {

constexpr const char* kReportHeader =
    "frame,bytes,player_tstates,loader_tstates,time_allowed,tiles_coded,tiles_stale,psnr\n";

// A frame without a time allowance leaves its field empty but keeps the comma, so the columns stay
// aligned with the header: 3,900,50000,20000,,700,68,41.2500.
std::string ReportLine(int number, const rate::RateFrame& frame) {
  const rate::FrameFigures& f = frame.figures;
  const std::string allowed = frame.time_allowed == rate::RateBudgets::kNone
                                  ? std::string()
                                  : std::to_string(frame.time_allowed);
  const double psnr = f.Psnr();
  // The C library may print an infinity as inf or infinity, so the word is fixed here.
  const std::string psnr_text = std::isinf(psnr) ? std::string("inf") : Format("%.4f", psnr);
  return Format("%d,%zu,%llu,%llu,%s,%d,%d,%s\n", number, f.bytes,
                static_cast<unsigned long long>(f.player_tstates),
                static_cast<unsigned long long>(f.loader_tstates), allowed.c_str(), f.tiles_coded,
                f.tiles_stale, psnr_text.c_str());
}

}  // namespace

rate::RateBudgets BudgetsOf(const RateOptions& options) {
  rate::RateBudgets budgets;
  // An option that was not given leaves the default of RateBudgets in place; only hz and frames
  // are copied in every case.
  if (options.fps) budgets.fps = rate::FrameRate{options.fps->numerator, options.fps->denominator};
  budgets.hz = options.hz;
  if (options.tstates) budgets.tstates = *options.tstates;
  if (options.bytes) budgets.bytes = *options.bytes;
  if (options.total_bytes) budgets.total_bytes = *options.total_bytes;
  budgets.frames = options.frames;
  return budgets;
}

// The parameter is moved from first, so everything after it must read rate_; meter_ can do so
// because rate_ is declared before it.
RateStep::RateStep(CompressorOptions compressor, RateOptions rate)
    : rate_(std::move(rate)), meter_(rate_.hz) {
  if (rate_.any_budget()) {
    budgeted_ = std::make_unique<rate::RateCompressor>(BudgetsOf(rate_), compressor);
  } else {
    plain_ = std::make_unique<Compressor>(kDefaultTolerance, compressor);
  }
}

// Keeps a pointer to ui for later warnings, so ui must outlive the frames of the run. The
// tolerance is asked for on the plain path only.
void RateStep::BeginRun(UiOperations& ui) {
  ui_ = &ui;
  frame_ = 0;
  report_ = kReportHeader;
  meter_.Restart();
  if (budgeted_) {
    budgeted_->Restart();
  } else {
    plain_->set_tolerance(ui.Tolerance());
    plain_->ClearReference();
  }
}

std::span<const std::uint8_t> RateStep::ConvertFrame(std::span<const std::uint8_t> buffer,
                                                     std::uint32_t /*length*/) {
  if (budgeted_) {
    const std::span<const std::uint8_t> kvq = budgeted_->CompressFrame(buffer);
    last_ = budgeted_->last();
    WarnIfOver(last_);
    return kvq;
  }
  const std::span<const std::uint8_t> kvq = plain_->CompressFrame(buffer);
  last_ = rate::RateFrame{};
  // Measured here and not in FrameStored, because KeepReconstruction and Advance there move on to
  // the next frame's reference.
  last_.figures = meter_.Measure(kvq, plain_->reference(), plain_->reconstruction(), buffer);
  return kvq;
}

void RateStep::WarnIfOver(const rate::RateFrame& frame) const {
  // frame_ grows only in FrameStored, so during ConvertFrame it still counts the current frame:
  // first number 10 and frame_ 2 name frame 12.
  const std::string name = NumberText(rate_.first_number + frame_);
  if (frame.tstates_over > 0) {
    ui_->ShowWarning(Format(Tr("warning: frame %s is %llu T-states over its budget of %llu, "
                               "even with every tile unchanged"),
                            name.c_str(), static_cast<unsigned long long>(frame.tstates_over),
                            static_cast<unsigned long long>(frame.tstates_limit)));
  }
  if (frame.bytes_over > 0) {
    ui_->ShowWarning(Format(Tr("warning: frame %s is %llu bytes over its budget of %llu, even "
                               "with every tile unchanged"),
                            name.c_str(), static_cast<unsigned long long>(frame.bytes_over),
                            static_cast<unsigned long long>(frame.bytes_allowed)));
  }
}

// Not reached for a frame whose write failed, so the report has no row for it.
void RateStep::FrameStored() {
  if (budgeted_) {
    budgeted_->KeepReconstruction();
  } else {
    plain_->KeepReconstruction();
    meter_.Advance();
  }
  report_ += ReportLine(rate_.first_number + frame_, last_);
  ++frame_;
}

std::optional<std::string> RateStep::RunEnded() {
  if (rate_.report.empty()) return std::nullopt;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(report_.data()),
                                            report_.size());
  const Error written = WriteWholeFile(rate_.report, bytes);
  if (written.ok()) return std::nullopt;
  return rate_.report + ": " + ConsoleText(written);
}

std::unique_ptr<FrameStep> MakeCompressStep(CompressorOptions compressor, const RateOptions& rate) {
  if (!rate.any_budget() && rate.report.empty()) return std::make_unique<CompressStep>(compressor);
  return std::make_unique<RateStep>(compressor, rate);
}

}  // namespace kvq
