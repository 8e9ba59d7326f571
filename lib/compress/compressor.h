// KVQPACK: codes each S12 frame of a sequence as one KVQ stream against the
// previous frame as a reader reconstructs it, within a user-chosen error
// bound (the tolerance).
//
// Layers: Compressor (one frame, here) -> TileCoder (one tile: the unchanged
// test, absolute or differential chroma and luma, reconstruction;
// tile_coder.h) -> RunCoder (one run: flat, or the cheapest quantizer within
// budget; run_coder.h) -> CodeSearch (code_search.h). Every piece of state lives in these objects,
// so two compressors can work side by side, and so can the workers of one: a tile depends only on
// its own source and reference, so each worker codes whole tiles into their
// own bits, and the frame joins them in scan order.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/mapped_pages.h"
#include "common/tolerance.h"
#include "common/worker_pool.h"
#include "compress/code_search.h"
#include "compress/tile_coder.h"
#include "format/frame_image.h"
#include "format/kvq_format.h"

namespace kvq {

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
        : runs(tolerance, method), tiles(frames, runs) {
      // A tile's differential samples are its absolute ones wherever the
      // reference is black (a first frame): searched once, for both.
      if (method == CodeSearch::Method::kFast) runs.KeepTrials();
    }
    // The tile coder refers to the run coder beside it.
    TileWorker(const TileWorker&) = delete;
    TileWorker& operator=(const TileWorker&) = delete;
    RunCoder runs;
    TileCoder tiles;
  };

  CompressorFrames frames_;
  BitWriter writer_;
  std::array<TileBitWriter, kTileCount> tile_bits_{};
  // One per tile, for the fast search only; cleared up front, on one thread,
  // in memory mapped whole: workers first writing pages of them at once
  // would wait on each other in the system.
  std::unique_ptr<MappedArray<TileMemo>> memos_;
  WorkerPool pool_;
  std::vector<std::unique_ptr<TileWorker>> workers_;
};

}  // namespace kvq
