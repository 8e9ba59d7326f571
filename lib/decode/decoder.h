// ZRT to YJK: rebuilds each frame of a ZRT sequence against the previous
// decoded frame, with byte tables and 8-bit arithmetic only, as the bytes of
// an S12 image. Flag bits and code bytes are read through one shared position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "format/frame_image.h"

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

}  // namespace kvq
