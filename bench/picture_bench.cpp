// Import speed: frames of the sample clip converted to S12 per second, on one
// core and on several (frames are independent, so they convert in parallel).
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "picture/picture.h"
#include "tests/support/sample_clip.h"

namespace kvq::picture {
namespace {

constexpr int kClipStep = 4;  // 25 frames of examples/testsrc2

const std::vector<RgbImage>& ClipFrames() {
  static const std::vector<RgbImage> frames = testing::LoadSampleClip(kClipStep);
  return frames;
}

// One core: args are the dither (0 none, 1 Floyd-Steinberg) and the method (0 exact, 1 baseline).
void BM_ImportFrame(benchmark::State& state) {
  const std::vector<RgbImage>& frames = ClipFrames();
  if (frames.empty()) return state.SkipWithError("examples/testsrc2 is missing");
  const auto dither = state.range(0) == 0 ? Dither::kNone : Dither::kFloydSteinberg;
  const auto method = state.range(1) == 0 ? GroupMethod::kExact : GroupMethod::kBaseline;
  std::size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(ImportFrame(frames[i++ % frames.size()], dither, method));
  state.SetItemsProcessed(state.iterations());  // items per second = frames per second
}
BENCHMARK(BM_ImportFrame)
    ->ArgNames({"dither", "baseline"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// All frames of the set on `threads` threads (0: one per core), as s12tool import does.
void BM_ImportFramesParallel(benchmark::State& state) {
  const std::vector<RgbImage>& frames = ClipFrames();
  if (frames.empty()) return state.SkipWithError("examples/testsrc2 is missing");
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ImportFrames(frames, Dither::kNone, threads));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames.size()));
  state.counters["threads"] =
      threads > 0 ? threads : static_cast<double>(std::thread::hardware_concurrency());
}
BENCHMARK(BM_ImportFramesParallel)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kvq::picture
