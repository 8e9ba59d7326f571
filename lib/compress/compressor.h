// KVQPACK: codes each S12 frame of a sequence as one KVQ stream against the
// previous frame as a reader reconstructs it, within a user-chosen error
// bound (the tolerance).
//
// Layers: Compressor (one frame) -> TileCoder (one tile: the
// unchanged test, absolute or differential chroma and luma, reconstruction)
// -> RunCoder (one run: flat, or the cheapest quantizer within budget) ->
// CodeSearch. Every piece of state lives in these objects, so two compressors
// can work side by side, and so can the workers of one: a tile depends only on
// its own source and reference, so each worker codes whole tiles into their
// own bits, and the frame joins them in scan order.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "common/tolerance.h"
#include "common/worker_pool.h"
#include "compress/code_search.h"
#include "format/frame_image.h"
#include "format/kvq_format.h"

namespace kvq {

inline constexpr std::int32_t kChromaBudgetCap = 14336;  // a chroma run's budget at tolerance 8
inline constexpr int kSearchWindow = 7;                  // 2-code and 4-code quantizers
inline constexpr int kSearchWindow16 = 4;

// Error budgets of one run, derived from the tolerance.
struct RunBudget {
  std::int32_t two_code;  // the sum of errors must stay strictly below these
  std::int32_t four_code;
  std::int32_t sample_limit;  // every single error must stay strictly below this
};
RunBudget BudgetFor(int tolerance, int n, RunMode mode);

// Twice the luma to code for a pixel (0..63), moved against the reconstruction
// errors e (K) and f (J) of its group's chroma, in whole sample units.
constexpr int CompensatedLuma(int twice_y, int e, int f) {
  return std::clamp(twice_y - ((f + 2 * e) >> 2), 0, kLumaClampHigh);
}

// The last result of one run of a tile, so that a run met again unchanged (a
// still picture being refined, a frame held for several frames) is not
// searched again: the same samples at the same tolerance code the same way.
struct RunMemo {
  static constexpr int kMaxRun = kLumaRunLength;

  bool Holds(int tolerance, RunMode mode, std::int32_t start,
             std::span<const std::int32_t> samples) const {
    return valid && tolerance == tolerance_ && mode == mode_ && start == start_ &&
           static_cast<int>(samples.size()) == n_ &&
           std::equal(samples.begin(), samples.end(), samples_.begin());
  }

  bool valid = false;
  int tolerance_ = 0;
  RunMode mode_ = RunMode::kAbsolute;
  int n_ = 0;
  std::int32_t start_ = 0;
  std::array<std::int32_t, kMaxRun> samples_{};  // as handed in
  int quantizer = 0;                             // in the order they are tried
  int state = 0;
  std::array<std::uint8_t, kMaxRun> codes{};
  std::array<std::int32_t, kMaxRun> rebuilt{};
};

// One memo for each of a tile's ten runs.
struct TileMemo {
  static constexpr int kLumaAbsolute = 2 * kChromaColumns;
  static constexpr int kLumaDifferential = kLumaAbsolute + 1;
  static constexpr int ChromaAbsolute(int column) { return column; }
  static constexpr int ChromaDifferential(int column) { return kChromaColumns + column; }
  std::array<RunMemo, 2 * kChromaColumns + 2> runs;
};

// Codes one run: flat, or the first of the 2-code, 4-code and 16-code
// quantizers whose reconstruction meets the budget (the 16-code one always).
class RunCoder {
 public:
  static constexpr int kMaxRun = kLumaRunLength;

  explicit RunCoder(int tolerance = kDefaultTolerance,
                    CodeSearch::Method method = CodeSearch::Method::kFast)
      : tolerance_(tolerance), search_(method) {}
  void set_tolerance(int tolerance) { tolerance_ = tolerance; }
  int tolerance() const { return tolerance_; }
  CodeSearch::Method method() const { return search_.method(); }

  static constexpr int kAbandoned = -1;

  // Returns the code width (0 flat, 1, 2 or 4). Appends the flat flag,
  // selector and StartState to `list`; the caller appends the codes. Unless
  // flat, `samples` is replaced by its reconstruction. Runs hold 7..63 samples.
  // Returns kAbandoned, with `samples` and `codes` untouched, as soon as every
  // way left would make the list cost `give_up_at` bits or more. With a memo,
  // a run that it holds is taken from it, and one coded anew is kept in it.
  int CodeRun(std::int32_t start, std::span<std::int32_t> samples, std::span<std::uint8_t> codes,
              int& start_state, FieldList& list, RunMode mode,
              int give_up_at = std::numeric_limits<int>::max(), RunMemo* memo = nullptr);

  // The fewest bits CodeRun can append for the run: 1 when flat, else those
  // of the cheapest quantizer the budget lets it try, codes included.
  int LeastCost(std::int32_t start, std::span<const std::int32_t> samples, RunMode mode) const;

 private:
  // Runs one quantizer into the trial buffers; returns its StartState.
  // kFailsTest when the search stopped early, sure that `test` fails.
  int Trial(const StepTable& table, int window, std::int32_t start,
            std::span<const std::int32_t> samples, const ErrorTest* test);
  bool TrialWithinBudget(std::span<const std::int32_t> samples, std::int32_t budget,
                         std::int32_t sample_limit) const;
  void TakeTrial(std::span<std::int32_t> samples, std::span<std::uint8_t> codes) const;
  void Keep(RunMemo& memo, RunMode mode, std::int32_t start, std::span<const std::int32_t> samples,
            int quantizer, int state) const;

  int tolerance_;
  CodeSearch search_;
  std::array<std::uint8_t, kMaxRun> trial_codes_{};
  std::array<std::int32_t, kMaxRun> trial_values_{};
};

// The frames a tile is coded against and into.
struct CompressorFrames {
  FrameImage source;     // the picture being compressed
  FrameImage reference;  // the previous frame as a reader reconstructs it
  FrameImage current;    // the source at first, then the reconstruction tile by tile
  FrameImage scratch;    // reconstruction of the differential alternatives
};

class TileCoder {
 public:
  static constexpr int kNoLimit = std::numeric_limits<int>::max();
  static constexpr int kLost = std::numeric_limits<int>::max();  // an alternative given up

  TileCoder(CompressorFrames& frames, RunCoder& runs) : frames_(frames), runs_(runs) {}

  // Writes the tile's fields to `out` and its reconstruction into the current
  // frame (touching no other tile's bytes of any frame).
  // With a memo (the tile's own, kept from frame to frame), runs met again
  // unchanged are taken from it.
  void CodeTile(Tile tile, TileBitWriter& out, TileMemo* memo = nullptr);
  // The unchanged test against the reference at the coder's tolerance.
  bool IsUnchanged(Tile tile) const;

 private:
  // The Code... steps return the alternative's exact cost, or kLost once it
  // is certain to cost `give_up_at` bits or more.
  bool PrepareChroma(Tile tile);  // false when a difference is out of range
  int ChromaFloor(int column, RunMode mode) const;
  int ChromaFloor(RunMode mode) const;  // the least that all four columns can cost
  int CodeChromaAbsolute(Tile tile, int give_up_at);
  int CodeChromaDifferential(Tile tile, int give_up_at);
  void PrepareLuma(Tile tile);
  int LumaFloor(RunMode mode) const;
  int CodeLumaAbsolute(Tile tile, int give_up_at);
  int CodeLumaDifferential(Tile tile, int give_up_at);
  template <typename CodeAbsolute, typename CodeDifferential>
  bool DifferentialWins(int absolute_floor, int differential_floor, CodeAbsolute code_absolute,
                        CodeDifferential code_differential);
  void AppendCodes(FieldList& list, int width, int n);
  bool CodeRunInto(FieldList& list, std::span<std::int32_t> run, int start_field, int start_bits,
                   RunMode mode, int give_up_at, int memo);
  RunMemo* MemoOf(int run) const {
    return memo_ == nullptr ? nullptr : &memo_->runs[static_cast<std::size_t>(run)];
  }

  CompressorFrames& frames_;
  RunCoder& runs_;
  TileMemo* memo_ = nullptr;  // of the tile being coded

  std::array<std::array<std::int32_t, kChromaSamples>, kChromaColumns> chroma_source_{};
  std::array<std::array<std::int32_t, kChromaSamples>, kChromaColumns> chroma_rebuilt_{};
  std::array<std::array<std::int32_t, kChromaSamples>, kChromaColumns> chroma_reference_{};
  std::array<std::array<std::int32_t, kChromaSamples>, kChromaColumns> chroma_differential_{};
  std::array<std::int32_t, kLumaSamples> luma_source_{};
  std::array<std::int32_t, kLumaSamples> luma_reference_{};
  std::array<std::int32_t, kLumaSamples> luma_differential_{};
  std::array<std::int32_t, kLumaSamples> work_{};
  std::array<std::uint8_t, kLumaSamples> codes_{};
  std::array<FieldList, kChromaColumns> chroma_absolute_lists_;
  std::array<FieldList, kChromaColumns> chroma_differential_lists_;
  FieldList luma_absolute_list_;
  FieldList luma_differential_list_;
};

struct CompressorOptions {
  int threads = 1;  // 0: all cores; the output is the same for every count
  CodeSearch::Method method = CodeSearch::Method::kFast;
};

// Everything one compressor needs: frames, writer and one set of coders per
// worker.
class Compressor {
 public:
  explicit Compressor(int tolerance = kDefaultTolerance, CompressorOptions options = {});
  // The workers' coders refer to this object's own frames: neither copied nor moved.
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  void set_tolerance(int tolerance);
  void ClearReference() { frames_.reference.Clear(); }
  // Codes one S12 file (a shorter span reads as if it went on with zero
  // bytes) and returns the KVQ stream, valid until the next call.
  std::span<const std::uint8_t> CompressFrame(std::span<const std::uint8_t> s12_with_fill);
  // The reconstruction becomes the reference of the next frame.
  void KeepReconstruction() { frames_.reference.CopyFrom(frames_.current); }

  const FrameImage& reconstruction() const { return frames_.current; }
  const FrameImage& reference() const { return frames_.reference; }
  int threads() const { return pool_.size(); }

 private:
  struct TileWorker {
    TileWorker(CompressorFrames& frames, int tolerance, CodeSearch::Method method)
        : runs(tolerance, method), tiles(frames, runs) {}
    // The tile coder refers to the run coder beside it.
    TileWorker(const TileWorker&) = delete;
    TileWorker& operator=(const TileWorker&) = delete;
    RunCoder runs;
    TileCoder tiles;
  };

  CompressorFrames frames_;
  BitWriter writer_;
  std::array<TileBitWriter, kTileCount> tile_bits_{};
  std::vector<TileMemo> memos_;  // one per tile, for the fast search only
  WorkerPool pool_;
  std::vector<std::unique_ptr<TileWorker>> workers_;
};

}  // namespace kvq
