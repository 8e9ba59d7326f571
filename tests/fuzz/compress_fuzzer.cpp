// A few edited tiles per frame (compressor_input.h), at any tolerance,
// through one compressor frame after frame: every frame codes to a stream of
// 96 to 41856 bytes, and the reference carried on is the reconstruction.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/compressor_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto* const compressor = new kvq::Compressor();
  const std::span<const std::uint8_t> input(data, size);
  compressor->set_tolerance(kvq::fuzz::ToleranceOf(input));
  compressor->ClearReference();
  kvq::fuzz::Records records(kvq::fuzz::FramesOf(input));
  kvq::fuzz::Frame frame{};  // black, as the reference starts
  std::span<const std::uint8_t> edits;
  for (int n = 0; n < kvq::fuzz::kMaxCompressedFrames && records.Next(edits); ++n) {
    kvq::fuzz::ApplyEdits(edits, frame);
    const auto kvq = compressor->CompressFrame(frame);
    kvq::fuzz::Check(kvq.size() >= kvq::kTileCount / 8 && kvq.size() <= kvq::kMaxFrameStreamBytes);
    compressor->KeepReconstruction();
  }
  return 0;
}
