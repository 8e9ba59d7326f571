// The whole chain on synthetic sequences: the compressor's KVQ files, the
// transcoder's ZRT files and the decoder's images. The decoder must rebuild
// exactly the frames the compressor kept as its reference.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "compressor/compressor.h"
#include "decoder/decoder.h"
#include "tests/support/frame_gen.h"
#include "transcoder/transcoder.h"

namespace kvq {
namespace {

using Bytes = std::vector<std::uint8_t>;

bool SamePixels(std::span<const std::uint8_t> s12, const FrameImage& image) {
  return std::equal(s12.begin() + kS12HeaderSize, s12.end(), image.bytes.begin() + kS12HeaderSize);
}

TEST(Pipeline, DecoderRebuildsTheCompressorsReference) {
  struct Case {
    testing::Scene scene;
    int frames;
    int tolerance;
  };
  const Case cases[] = {
      {testing::Scene::kMovingShapes, 3, 8},
      {testing::Scene::kFlashes, 2, 0},  // tolerance 0 reaches for the 16-code quantizer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::SceneName(c.scene));
    auto compressor = std::make_unique<Compressor>(c.tolerance);
    auto transcoder = std::make_unique<Transcoder>();
    auto decoder = std::make_unique<Decoder>();
    decoder->ClearReference();
    for (int number = 0; number < c.frames; ++number) {
      SCOPED_TRACE(number);
      Bytes s12 = testing::MakeS12Frame(c.scene, number);
      s12.resize(s12.size() + kZeroFill, 0);
      const std::span<const std::uint8_t> kvq_span = compressor->CompressFrame(s12);
      const Bytes kvq(kvq_span.begin(), kvq_span.end());
      compressor->KeepReconstruction();

      const std::span<const std::uint8_t> zrt_span = transcoder->TranscodeFrame(kvq);
      const Bytes zrt(zrt_span.begin(), zrt_span.end());
      EXPECT_EQ(zrt.size(), kvq.size()) << "a ZRT file is as long as its KVQ file";

      const std::span<const std::uint8_t> s12_out = decoder->Decode(zrt);
      EXPECT_EQ(decoder->read_position(), zrt.size());
      ASSERT_TRUE(SamePixels(s12_out, compressor->reference()));
      decoder->KeepOutput();
    }
  }
}

}  // namespace
}  // namespace kvq
