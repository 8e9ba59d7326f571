// S12 files of any bytes and length, at any tolerance, through one
// compressor frame after frame: every frame codes to a stream of 96 to 41856
// bytes, and the reference carried on is the reconstruction.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/compressor_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto* const compressor = new kvq::Compressor();
  const std::span<const std::uint8_t> input(data, size);
  compressor->set_tolerance(kvq::fuzz::ToleranceOf(input));
  compressor->ClearReference();
  kvq::fuzz::Records records(kvq::fuzz::FramesOf(input));
  std::span<const std::uint8_t> s12;
  for (int frame = 0; frame < kvq::fuzz::kMaxCompressedFrames && records.Next(s12); ++frame) {
    const auto kvq = compressor->CompressFrame(s12);
    kvq::fuzz::Check(kvq.size() >= kvq::kTileCount / 8 && kvq.size() <= kvq::kMaxFrameStreamBytes);
    compressor->KeepReconstruction();
  }
  return 0;
}
