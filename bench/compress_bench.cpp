// Speed of the whole compressor on frames of chosen character.
#include <benchmark/benchmark.h>

#include <vector>

#include "common/file_io.h"
#include "compressor/compressor.h"
#include "framegen/frame_gen.h"

namespace kvq {
namespace {

using framegen::Scene;

void BM_CompressFrame(benchmark::State& state) {
  const auto scene = static_cast<Scene>(state.range(0));
  const int tolerance = static_cast<int>(state.range(1));
  std::vector<std::vector<std::uint8_t>> frames;
  for (int i = 0; i < 4; ++i) {
    frames.push_back(framegen::MakeS12Frame(scene, i));
    frames.back().resize(frames.back().size() + kZeroFill, 0);
  }
  Compressor compressor(tolerance);
  std::size_t i = 0, bytes = 0;
  for (auto _ : state) {
    bytes += compressor.CompressFrame(frames[i++ % frames.size()]).size();
    compressor.KeepReconstruction();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["kvq_bytes"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CompressFrame)
    ->ArgNames({"scene", "tolerance"})
    ->ArgsProduct({{static_cast<int>(Scene::kStill), static_cast<int>(Scene::kMovingShapes),
                    static_cast<int>(Scene::kNoise)},
                   {0, 8, 40}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kvq
