// KVQ to ZRT: rewrites one frame's KVQ bit stream as a ZRT stream. Every field
// keeps its value and width and its place in the order; only a run's
// StartState is divided between flag bits and the last code slot. Nothing is
// reconstructed, so no step tables and no reference frame are involved.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "format/kvq_format.h"
#include "format/zrt_format.h"

namespace kvq {

class Transcoder {
 public:
  // Transcodes the 768 tiles of one KVQ stream; bits past its end read as 0
  // and bytes after the last tile are never read. The result stays valid
  // until the next call.
  std::span<const std::uint8_t> TranscodeFrame(std::span<const std::uint8_t> kvq);

  // Starts a frame: the reader at bit 0 of `kvq`, the writer empty.
  void Begin(std::span<const std::uint8_t> kvq);
  // Moves one tile from the reader to the writer.
  void TranscodeTile();
  // Moves one run with n coded samples (7 chroma, 63 luma) whose start value
  // field is start_width bits wide.
  void TranscodeSampleRun(int start_width, int n);

  const ZrtWriter& writer() const { return writer_; }
  // KVQ bytes the frame's fields reached into (can exceed a short stream's size).
  std::size_t kvq_bytes_read() const { return reader_.bytes_consumed(); }

 private:
  // Reads a field from the KVQ stream and puts it unchanged as flag bits.
  std::uint32_t MoveFlags(int width);

  BitReader reader_;
  ZrtWriter writer_;
  std::array<std::uint8_t, zrt::CodeBytes(k16CodeQuantizer, zrt::kLumaSlots)> code_bytes_{};
};

}  // namespace kvq
