// Speed of the transcoder and the decoder on streams the compressor wrote.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "compress/compressor.h"
#include "decode/decoder.h"
#include "run/file_io.h"
#include "tests/support/frame_gen.h"
#include "transcode/transcoder.h"

namespace kvq {
namespace {

using framegen::Scene;

// The same index in both lists is the same frame: zrt[i] is transcoded from kvq[i].
struct Streams {
  std::vector<std::vector<std::uint8_t>> kvq;
  std::vector<std::vector<std::uint8_t>> zrt;
};

// Codes the frames in order at tolerance 8 with a single compressor and a single transcoder.
// KeepReconstruction after each frame makes its result the reference for the next, so the streams
// form a chain and belong in this order.
Streams MakeStreams(Scene scene, int frames) {
  Streams streams;
  auto compressor = std::make_unique<Compressor>(8);
  auto transcoder = std::make_unique<Transcoder>();
  for (int i = 0; i < frames; ++i) {
    auto file = framegen::MakeS12Frame(scene, i);
    // The compressor is given the frame with kZeroFill zero bytes after it.
    file.resize(file.size() + kZeroFill, 0);
    const auto kvq = compressor->CompressFrame(file);
    compressor->KeepReconstruction();
    streams.kvq.emplace_back(kvq.begin(), kvq.end());
    const auto zrt = transcoder->TranscodeFrame(streams.kvq.back());
    streams.zrt.emplace_back(zrt.begin(), zrt.end());
  }
  return streams;
}

// The streams are made before the loop, so their compression is not timed. The four frames are
// taken in turn, and the bytes counted are those of the KVQ input, not of the ZRT output.
void BM_TranscodeFrame(benchmark::State& state) {
  const Streams streams = MakeStreams(static_cast<Scene>(state.range(0)), 4);
  auto transcoder = std::make_unique<Transcoder>();
  std::size_t i = 0, bytes = 0;
  for (auto _ : state) {
    const auto& kvq = streams.kvq[i++ % streams.kvq.size()];
    benchmark::DoNotOptimize(transcoder->TranscodeFrame(kvq).data());
    bytes += kvq.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_DecodeFrame(benchmark::State& state) {
  const Streams streams = MakeStreams(static_cast<Scene>(state.range(0)), 4);
  auto decoder = std::make_unique<Decoder>();
  std::size_t i = 0, bytes = 0;
  for (auto _ : state) {
    const auto& zrt = streams.zrt[i++ % streams.zrt.size()];
    benchmark::DoNotOptimize(decoder->Decode(zrt).data());
    // Keeps this output for the next frame to build on, as playing a sequence does; its cost is
    // part of the measured time. The throughput counts ZRT bytes read, not pixels written.
    decoder->KeepOutput();
    bytes += zrt.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// Arg: scene (1 still, 2 moving shapes, 3 noise, 4 flashes, 5 pan).
BENCHMARK(BM_TranscodeFrame)->ArgName("scene")->DenseRange(1, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeFrame)->ArgName("scene")->DenseRange(1, 5)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kvq
