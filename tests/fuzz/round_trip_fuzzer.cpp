// The whole chain on a few edited tiles per frame (compressor_input.h):
// compress, transcode, decode. The
// decoder must rebuild exactly the compressor's reconstruction, frame after
// frame, the ZRT must be as long as the KVQ, and the decoder must read all of
// the ZRT and no more.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "decode/decoder.h"
#include "tests/fuzz/compressor_input.h"
#include "tests/fuzz/decoder_checks.h"
#include "transcode/transcoder.h"

namespace {

bool SamePicture(const kvq::FrameImage& a, const kvq::FrameImage& b) {
  return std::equal(a.bytes.begin() + kvq::kS12HeaderSize, a.bytes.begin() + kvq::kS12FileSize,
                    b.bytes.begin() + kvq::kS12HeaderSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto* const compressor = new kvq::Compressor();
  static auto* const transcoder = new kvq::Transcoder();
  static auto* const decoder = new kvq::Decoder();
  const std::span<const std::uint8_t> input(data, size);
  compressor->set_tolerance(kvq::fuzz::ToleranceOf(input));
  compressor->ClearReference();
  decoder->ClearReference();
  kvq::fuzz::Records records(kvq::fuzz::FramesOf(input));
  kvq::fuzz::Frame frame{};  // black, as the references start
  std::span<const std::uint8_t> edits;
  for (int n = 0; n < kvq::fuzz::kMaxCompressedFrames && records.Next(edits); ++n) {
    kvq::fuzz::ApplyEdits(edits, frame);
    const auto kvq = compressor->CompressFrame(frame);
    const auto zrt = transcoder->TranscodeFrame(kvq);
    kvq::fuzz::Check(zrt.size() == kvq.size());
    kvq::fuzz::CheckDecoded(*decoder, decoder->Decode(zrt));
    kvq::fuzz::Check(decoder->read_position() == zrt.size());
    kvq::fuzz::Check(SamePicture(decoder->output(), compressor->reconstruction()));
    compressor->KeepReconstruction();
    decoder->KeepOutput();
  }
  return 0;
}
