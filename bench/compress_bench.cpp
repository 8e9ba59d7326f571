// Speed of the whole compressor on frames of chosen character.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "compress/compressor.h"
#include "run/file_io.h"
#include "tests/support/frame_gen.h"

namespace kvq {
namespace {

using framegen::Scene;

// Four frames are generated and extended before the timed loop, which then goes round them. One
// compressor serves all iterations, so after the fourth frame the first is coded against the
// fourth's reconstruction, a jump that is part of the figures.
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
  // The mean size of a compressed frame, not a rate: four frames of 1000, 200, 200 and 200 bytes
  // would show 400. It lets a change in speed be read beside a change in size.
  state.counters["kvq_bytes"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}
// Four scenes at three tolerances make twelve benchmarks.
BENCHMARK(BM_CompressFrame)
    ->ArgNames({"scene", "tolerance"})
    ->ArgsProduct({{static_cast<int>(Scene::kStill), static_cast<int>(Scene::kMovingShapes),
                    static_cast<int>(Scene::kNoise), static_cast<int>(Scene::kPan)},
                   {0, 8, 40}})
    ->Unit(benchmark::kMillisecond);

// One tile at a time, over every tile of the second frame of a scene (coded
// against the first frame's reconstruction), as a worker of the compressor
// codes them.
void BM_CodeTile(benchmark::State& state) {
  const auto scene = static_cast<Scene>(state.range(0));
  const int tolerance = static_cast<int>(state.range(1));
  auto first = framegen::MakeS12Frame(scene, 0);
  first.resize(first.size() + kZeroFill, 0);
  // This compressor only supplies the reference; its work on the first frame happens before the
  // timing starts.
  Compressor compressor(tolerance);
  compressor.CompressFrame(first);
  compressor.KeepReconstruction();
  auto frames = std::make_unique<CompressorFrames>();
  // Must follow KeepReconstruction, which makes the first frame's result the reference.
  frames->reference.CopyFrom(compressor.reference());
  const auto second = framegen::MakeS12Frame(scene, 1);
  // The second frame goes in without added zero bytes, as it is copied into a buffer that already
  // exists, which must be at least as long as the frame.
  std::copy(second.begin(), second.end(), frames->source.bytes.begin());
  // The current picture starts out equal to the source, so this copy has to come after the source
  // is filled.
  frames->current.CopyFrom(frames->source);
  RunCoder runs(tolerance);
  TileCoder coder(*frames, runs);
  TileBitWriter bits;
  int index = 0;
  for (auto _ : state) {
    // Empties the writer, so that bit_count below covers one tile and the bits do not pile up over
    // the iterations.
    bits.Reset();
    coder.CodeTile(Tile::FromIndex(index), bits);
    // Tiles go in index order and start again at 0 after kTileCount - 1. Their costs differ, so
    // the mean stands for the whole frame only over many iterations.
    index = (index + 1) % kTileCount;
    benchmark::DoNotOptimize(bits.bit_count());
  }
  state.SetItemsProcessed(state.iterations());
}
// Three scenes at two tolerances make six benchmarks, and items per second here are tiles, not
// frames.
BENCHMARK(BM_CodeTile)
    ->ArgNames({"scene", "tolerance"})
    ->ArgsProduct({{static_cast<int>(Scene::kMovingShapes), static_cast<int>(Scene::kNoise),
                    static_cast<int>(Scene::kPan)},
                   {0, 8}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kvq
