// Any bytes as one KVQ stream through the transcoder: it reads inside the
// stream only (zero bits past its end), and writes a ZRT no longer than a
// frame can be and exactly as long as the KVQ bytes its fields took.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_input.h"
#include "transcode/transcoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto* const transcoder = new kvq::Transcoder();
  const auto zrt = transcoder->TranscodeFrame({data, size});
  kvq::fuzz::Check(zrt.size() <= kvq::zrt::kMaxFrameBytes);
  kvq::fuzz::Check(zrt.size() == transcoder->kvq_bytes_read());
  return 0;
}
