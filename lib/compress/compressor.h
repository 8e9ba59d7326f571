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
#include <atomic>
#include <cstddef>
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
  // Frames taken ahead (SubmitFrame): coded by `threads` helper threads while
  // the caller reads and writes. 0: one frame at a time (CompressFrame).
  int frames_ahead = 0;
};

// Everything one compressor needs: frames, writer and one set of coders per
// worker.
class Compressor {
 public:
  explicit Compressor(int tolerance = kDefaultTolerance, CompressorOptions options = {});
  // The workers' coders refer to this object's own frames: neither copied nor moved.
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  ~Compressor();

  void set_tolerance(int tolerance);
  void ClearReference() { frames_.reference.Clear(); }
  // Codes one S12 file (a shorter span reads as if it went on with zero
  // bytes) and returns the KVQ stream, valid until the next call.
  std::span<const std::uint8_t> CompressFrame(std::span<const std::uint8_t> s12_with_fill);
  // The reconstruction becomes the reference of the next frame.
  void KeepReconstruction() { frames_.reference.CopyFrom(frames_.current); }

  const FrameImage& reconstruction() const { return frames_.current; }
  const FrameImage& reference() const { return frames_.reference; }
  int threads() const { return frames_ahead_ > 0 ? pool_.size() - 1 : pool_.size(); }

  // Frames ahead, with frames_ahead > 0 and more than one thread: each tile
  // position is a chain through the frames, so a tile of the next frame
  // starts as soon as the same tile of this one is done, not when the whole
  // frame is; every tile's reconstruction becomes its reference as it is
  // made. Hand in frames in order, at most frames_ahead() not yet taken;
  // take their streams in the same order (each valid until the next take).
  // The streams are those of CompressFrame and KeepReconstruction in turn.
  int frames_ahead() const { return frames_ahead_; }
  void SubmitFrame(std::span<const std::uint8_t> s12_with_fill);
  std::span<const std::uint8_t> TakeStream();
  // No frame follows those handed in: the workers stop waiting for more.
  // Frames not taken are still coded; EndFrames waits for them.
  void EndFrames();

 private:
  struct TileWorker {
    TileWorker(CompressorFrames& frames, int tolerance, CodeSearch::Method method)
        : runs(tolerance, method), tiles(frames, runs) {
      // A tile's differential samples are its absolute ones wherever the
      // reference is black (a first frame): searched once, for both.
      if (method == CodeSearch::Method::kFast) runs.KeepTrials(trials);
    }
    // The tile coder refers to the run coder beside it.
    TileWorker(const TileWorker&) = delete;
    TileWorker& operator=(const TileWorker&) = delete;
    TrialCache trials;
    RunCoder runs;
    TileCoder tiles;
  };

  // Each worker's coders, made on its first tile by the thread that codes
  // with them: a set's first writes fault in about 17 pages, on every helper
  // at once instead of one set after another on the calling thread before
  // the first tile (1.2 ms of a run on 15 threads). Room for all is taken up
  // front and left untouched until then, so no helper allocates.
  class WorkerCoders {
   public:
    WorkerCoders(int workers, CompressorFrames& frames, int tolerance, CodeSearch::Method method);
    WorkerCoders(const WorkerCoders&) = delete;
    WorkerCoders& operator=(const WorkerCoders&) = delete;
    ~WorkerCoders();
    // Only ever called for a worker on that worker's own thread.
    TileCoder& For(int worker);
    // Between jobs: for the coders made and those still to come.
    void set_tolerance(int tolerance);

   private:
    struct alignas(TileWorker) Room {
      std::byte bytes[sizeof(TileWorker)];
    };
    CompressorFrames& frames_;
    int tolerance_;
    CodeSearch::Method method_;
    std::unique_ptr<Room[]> rooms_;
    std::vector<TileWorker*> made_;  // null until made
  };

  // One frame handed in and not yet taken.
  struct FrameSlot {
    FrameImage source;
    std::array<TileBitWriter, kTileCount> tile_bits{};
    std::atomic<int> blocks_left = 0;
  };
  // Tiles are handed out in blocks of a part of a tile row, so that a run of
  // tiles left unchanged is not one shared count taken per tile.
  static constexpr int kBlockTiles = 8;
  static constexpr int kBlocks = kTileCount / kBlockTiles;
  static_assert(kTileCount % kBlockTiles == 0);
  // The frames handed in so far; kEnded is added once no more follow.
  static constexpr int kEnded = 1 << 30;

  TileMemo* MemoOf(int index) {
    return memos_ ? &(*memos_)[static_cast<std::size_t>(index)] : nullptr;
  }
  FrameSlot& SlotOf(int frame) {
    return (*slots_)[static_cast<std::size_t>(frame % frames_ahead_)];
  }
  void CodeBlock(int worker, int task);

  CompressorFrames frames_;
  BitWriter writer_;
  std::array<TileBitWriter, kTileCount> tile_bits_{};
  // One per tile, for the fast search only; cleared up front, on one thread,
  // in memory mapped whole: workers first writing pages of them at once
  // would wait on each other in the system.
  std::unique_ptr<MappedArray<TileMemo>> memos_;
  std::unique_ptr<WorkerCoders> workers_;

  int frames_ahead_ = 0;
  std::unique_ptr<MappedArray<FrameSlot>> slots_;
  int submitted_frames_ = 0;  // by the caller
  int taken_frames_ = 0;
  bool job_posted_ = false;
  std::atomic<int> available_ = 0;  // frames handed in, plus kEnded
  // For each block of tiles, how many frames of it are done.
  std::array<std::atomic<int>, kBlocks> blocks_done_{};
  WorkerPool::Work code_block_;
  // Last, so that its helpers are joined before any memory above is given
  // back: unmapping pages while they still run makes the system flush every
  // core they ran on.
  WorkerPool pool_;
};

}  // namespace kvq
