// zrt2yjk's side of the sequence run: how it names its files and its frame step.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "decode/decoder.h"
#include "format/zrt_format.h"
#include "run/run_loop.h"

namespace kvq {

// Its inputs end in ".zrt" like the others' in theirs: a name ending in "zrt"
// without the dot is no frame's name.
inline constexpr ProgramRow kDecoderRow{"zrtファイルを指定して下さい", ".zrt", "_.s12"};

// The decoder's frame step. The reference is cleared when a run begins and
// replaced only once a frame's output has been stored. (It is shaped like the
// other steps because each adapts its own library to FrameStep.)
class DecodeStep : public FrameStep {
 public:
  DecodeStep() : decoder_(std::make_unique<Decoder>()) {}
  void BeginRun(UiOperations& /*ui*/) override { decoder_->ClearReference(); }
  // No frame's fields reach further.
  std::size_t InputLimit() const override { return zrt::kMaxFrameBytes; }
  std::span<const std::uint8_t> ConvertFrame(std::span<const std::uint8_t> buffer,
                                             std::uint32_t length) override {
    return decoder_->Decode(buffer.first(length));
  }
  void FrameStored() override { decoder_->KeepOutput(); }
  std::optional<std::uint64_t> StreamBytesTaken() const override {
    return decoder_->read_position();
  }

  const Decoder& decoder() const { return *decoder_; }

 private:
  std::unique_ptr<Decoder> decoder_;
};

}  // namespace kvq
