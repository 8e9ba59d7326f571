// The Z80 player on the emulated MSX2+ over any few frames: after every
// frame the page drawn on holds exactly the decoder's image and the page
// shown the frame before, the player having returned without a fault, within
// its stack, with no two VRAM accesses too close and the blank watched.
//
// Input: a flag byte (bit 0: the records are KVQ streams, transcoded to ZRT
// first, as the chain makes them; otherwise they are ZRT streams as they
// are, which any bytes are), then one record per frame (fuzz_input.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decode/decoder.h"
#include "format/frame_image.h"
#include "format/zrt_format.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/player_run.h"
#include "transcode/transcoder.h"

namespace {

// Frames per input: the first clears its page, the second copies every row,
// the third copies the spans kept; more would only slow the emulation down.
constexpr int kMaxFrames = 3;
constexpr std::uint8_t kKvqRecords = 1;

std::span<const std::uint8_t> PixelRows(const kvq::FrameImage& image) {
  return std::span<const std::uint8_t>(image.bytes)
      .subspan(kvq::kS12HeaderSize, kvq::testing::kPage0Bytes);
}

bool Same(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kvq::fuzz::Check;
  if (size < 1) return 0;
  static auto* const transcoder = new kvq::Transcoder();
  static auto* const decoder = new kvq::Decoder();
  static auto* const before = new std::vector<std::uint8_t>();
  const bool kvq_records = (data[0] & kKvqRecords) != 0;
  decoder->ClearReference();
  // A fresh machine per input, so that an input fails alone as it did in the run.
  kvq::testing::PlayerHarness player(KVQPLAY_BIN);
  kvq::fuzz::Records records({data + 1, size - 1});
  std::span<const std::uint8_t> record;
  for (int frame = 0; frame < kMaxFrames && records.Next(record); ++frame) {
    // The decoder never reads past the longest frame, so neither may the player.
    record = record.first(std::min(record.size(), kvq::zrt::kMaxFrameBytes));
    const auto zrt = kvq_records ? transcoder->TranscodeFrame(record) : record;
    decoder->Decode(zrt);
    const kvq::testing::CallReport report = player.PlayFrame(zrt);
    const auto& vdp = player.machine().vdp();
    Check(report.returned);
    Check(report.faults.empty());
    Check(report.stack_bytes <= 14);
    Check(vdp.close_pairs() == 0);
    Check(vdp.longest_status_gap() <= 16'000);
    if (frame > 0) Check(Same(player.Shown(), *before));
    Check(Same(player.Drawn(), PixelRows(decoder->output())));
    decoder->KeepOutput();
    const auto drawn = PixelRows(decoder->output());
    before->assign(drawn.begin(), drawn.end());
  }
  return 0;
}
