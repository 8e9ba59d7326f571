// Any bytes as one ZRT stream, decoded against a cleared reference as the
// first frame of a run is: every bit pattern is some image, read from inside
// the stream only (zero bytes past its end).
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/decoder_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto* const decoder = new kvq::Decoder();
  decoder->ClearReference();
  kvq::fuzz::CheckDecoded(*decoder, decoder->Decode({data, size}));
  return 0;
}
