// Several KVQ streams in a row through one transcoder, as a run feeds it
// frame after frame: nothing of one frame may leak into the next, so each
// ZRT equals what a second transcoder makes of the same stream after the
// other streams in the opposite order.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tests/fuzz/fuzz_input.h"
#include "transcode/transcoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto* const forward = new kvq::Transcoder();
  static auto* const backward = new kvq::Transcoder();
  static auto* const outputs = new std::array<std::vector<std::uint8_t>, kvq::fuzz::kMaxRecords>();
  std::array<std::span<const std::uint8_t>, kvq::fuzz::kMaxRecords> streams;
  kvq::fuzz::Records records({data, size});
  std::size_t count = 0;
  while (records.Next(streams[count])) {
    const auto zrt = forward->TranscodeFrame(streams[count]);
    kvq::fuzz::Check(zrt.size() <= kvq::zrt::kMaxFrameBytes);
    kvq::fuzz::Check(zrt.size() == forward->kvq_bytes_read());
    (*outputs)[count++].assign(zrt.begin(), zrt.end());
  }
  while (count > 0) {
    --count;
    const auto again = backward->TranscodeFrame(streams[count]);
    const auto& first = (*outputs)[count];
    kvq::fuzz::Check(std::equal(first.begin(), first.end(), again.begin(), again.end()));
  }
  return 0;
}
