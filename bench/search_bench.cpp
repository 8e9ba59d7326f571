// Speed of the code search on the runs the coder hands it.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "compress/code_search.h"

namespace kvq {
namespace {

enum class RunKind { kSmooth, kNoise };

// The seed is fixed, so equal arguments give the same 64 runs and both search methods are timed on
// identical input.
std::vector<std::vector<std::int32_t>> MakeRuns(RunKind kind, int len) {
  std::mt19937 random(1);
  std::vector<std::vector<std::int32_t>> runs(
      64, std::vector<std::int32_t>(static_cast<std::size_t>(len)));
  for (auto& run : runs) {
    std::int32_t level = 160;
    for (auto& s : run) {
      // Noise draws each level afresh from 128..190, as random() % 63 is at most 62. Smooth moves
      // the last level by -2..2; casting to signed before subtracting lets the step go negative.
      level = kind == RunKind::kNoise
                  ? 128 + static_cast<std::int32_t>(random() % 63)
                  : std::clamp<std::int32_t>(level + static_cast<std::int32_t>(random() % 5) - 2,
                                             128, 190);
      // Levels are stored as 8.8 fixed point, so 160 becomes 0xA000.
      s = level << 8;
    }
  }
  return runs;
}

void BM_EncodeRun(benchmark::State& state) {
  const StepTable& table = StepTableOf(static_cast<QuantizerKind>(state.range(0)));
  const auto kind = static_cast<RunKind>(state.range(1));
  const auto method = static_cast<CodeSearch::Method>(state.range(2));
  const int window = table.codes == 16 ? 4 : 7;
  const int len = static_cast<int>(state.range(3));
  const auto runs = MakeRuns(kind, len);
  CodeSearch search(method);
  std::vector<std::uint8_t> codes(static_cast<std::size_t>(len));
  std::size_t i = 0;
  for (auto _ : state) {
    // The index wraps, so any iteration count cycles through the prepared runs.
    const auto& run = runs[i++ % runs.size()];
    benchmark::DoNotOptimize(search.EncodeRun(table, run, codes, 0x9000, window));
  }
  // One item is a whole run, so rates for lengths 7 and 63 are not per sample.
  state.SetItemsProcessed(state.iterations());
}
// Args: quantizer (0: 2-code, 1: 4-code, 2: 16-code), runs (0 smooth, 1 noise),
// method (0 fast, 1 straightforward), run length (7 chroma, 63 luma).
BENCHMARK(BM_EncodeRun)
    ->ArgNames({"quantizer", "noise", "straightforward", "len"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}, {7, 63}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kvq
