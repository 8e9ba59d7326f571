// ZRT to YJK: rebuilds each frame of a ZRT sequence against the previous
// decoded frame, with byte tables and 8-bit arithmetic only, and stores it as
// an S12 image. Flag bits and code bytes are read through one shared position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "common/frame_image.h"
#include "common/run_loop.h"

namespace kvq {

// Decodes the 768 tiles of one ZRT stream against `reference` into `output`,
// which is cleared first and given the S12 header. Bytes past the stream's end
// read as 0. Returns the read position after the last tile.
std::size_t DecodeFrame(std::span<const std::uint8_t> stream, const FrameImage& reference,
                        FrameImage& output);

// One decoder's frames: the reference it decodes against and the image it
// decodes into.
class Decoder {
 public:
  void ClearReference() { reference_.Clear(); }
  // Decodes one frame; returns the S12 file (header and rows 0..191), valid
  // until the next call.
  std::span<const std::uint8_t> Decode(std::span<const std::uint8_t> stream);
  // The decoded image becomes the reference of the next frame.
  void KeepOutput() { reference_.CopyFrom(output_); }

  const FrameImage& output() const { return output_; }
  const FrameImage& reference() const { return reference_; }
  std::size_t read_position() const { return read_position_; }

 private:
  FrameImage reference_;
  FrameImage output_;
  std::size_t read_position_ = 0;
};

// The decoder's frame step of the sequence run. The reference is cleared when
// a run begins and replaced only once a frame's output has been stored.
class DecodeStep : public FrameStep {
 public:
  DecodeStep() : decoder_(std::make_unique<Decoder>()) {}
  void BeginRun(UiOperations& /*ui*/) override { decoder_->ClearReference(); }
  std::span<const std::uint8_t> ConvertFrame(std::span<const std::uint8_t> buffer,
                                             std::uint32_t length) override {
    return decoder_->Decode(buffer.first(length));
  }
  void FrameStored() override { decoder_->KeepOutput(); }

  const Decoder& decoder() const { return *decoder_; }

 private:
  std::unique_ptr<Decoder> decoder_;
};

}  // namespace kvq
