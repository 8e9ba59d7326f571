// Several KVQ streams in a row through one transcoder, as a run feeds it
// frame after frame: nothing of one frame may leak into the next, so each
// ZRT equals what a fresh transcoder makes of the same stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "transcoder/transcoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto* const carried = new kvq::Transcoder();
  static auto* const first = new std::vector<std::uint8_t>();
  kvq::fuzz::Records records({data, size});
  std::span<const std::uint8_t> kvq;
  while (records.Next(kvq)) {
    const auto zrt = carried->TranscodeFrame(kvq);
    kvq::fuzz::Check(zrt.size() <= kvq::zrt::kMaxFrameBytes);
    kvq::fuzz::Check(zrt.size() == carried->kvq_bytes_read());
    first->assign(zrt.begin(), zrt.end());
    const auto fresh = std::make_unique<kvq::Transcoder>();
    const auto again = fresh->TranscodeFrame(kvq);
    kvq::fuzz::Check(std::equal(first->begin(), first->end(), again.begin(), again.end()));
  }
  return 0;
}
