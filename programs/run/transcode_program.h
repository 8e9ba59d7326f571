// kvq2zrt's side of the sequence run: how it names its files and its frame step.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "run/run_loop.h"
#include "transcode/transcoder.h"

namespace kvq {

inline constexpr ProgramRow kTranscoderRow{"kvqファイルを指定して下さい", ".kvq", ".zrt"};

// The transcoder's frame step; it keeps nothing between frames.
class TranscodeStep : public FrameStep {
 public:
  TranscodeStep() : transcoder_(std::make_unique<Transcoder>()) {}
  void BeginRun(UiOperations& /*ui*/) override {}
  // No frame's fields reach further.
  std::size_t InputLimit() const override { return kMaxFrameStreamBytes; }
  std::span<const std::uint8_t> ConvertFrame(std::span<const std::uint8_t> buffer,
                                             std::uint32_t length) override {
    return transcoder_->TranscodeFrame(buffer.first(length));
  }
  std::optional<std::uint64_t> StreamBytesTaken() const override {
    return transcoder_->kvq_bytes_read();
  }

 private:
  std::unique_ptr<Transcoder> transcoder_;
};

}  // namespace kvq
