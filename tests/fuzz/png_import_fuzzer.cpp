// Any bytes as a PNG frame for the import: a 256x192 picture or the reason
// there is none, never a crash, a read outside the input or a hang. The fit
// follows the input's length, so both ways are taken without a format of our
// own around the file (the seeds stay plain PNG files).
#include <cstddef>
#include <cstdint>

#include "picture/png_io.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kvq::picture::Fit;
  const Fit fit = size % 2 == 1 ? Fit::kCrop : Fit::kScale;
  const kvq::Result<kvq::picture::RgbImage> frame = kvq::picture::DecodePngFrame({data, size}, fit);
  if (frame.ok()) {
    const kvq::picture::RgbImage& image = frame.value();
    kvq::fuzz::Check(image.width == kvq::kFrameWidth && image.height == kvq::kFrameHeight);
    kvq::fuzz::Check(image.pixels.size() == kvq::picture::RgbImage::Frame().pixels.size());
  } else {
    kvq::fuzz::Check(!frame.error().message().empty());
  }
  return 0;
}
