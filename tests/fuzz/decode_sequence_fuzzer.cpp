// Several ZRT streams in a row through one decoder, each frame becoming the
// reference of the next as in a run, so that differential runs and unchanged
// tiles meet every kind of reference a stream can leave.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/decoder_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto* const decoder = new kvq::Decoder();
  decoder->ClearReference();
  kvq::fuzz::Records records({data, size});
  std::span<const std::uint8_t> zrt;
  while (records.Next(zrt)) {
    kvq::fuzz::CheckDecoded(*decoder, decoder->Decode(zrt));
    decoder->KeepOutput();
  }
  return 0;
}
