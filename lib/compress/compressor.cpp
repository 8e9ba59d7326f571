#include "compress/compressor.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kvq {

namespace {

// Frames ahead need a helper to code them while the caller feeds them.
int PoolSize(const CompressorOptions& options) {
  const int threads = ResolveThreadCount(options.threads);
  return options.frames_ahead > 0 && threads > 1 ? threads + 1 : threads;
}

void CopyFrameFrom(FrameImage& image, std::span<const std::uint8_t> s12_with_fill) {
  // A short file reads as if it went on with zero bytes.
  const std::size_t available = std::min(s12_with_fill.size(), kFrameImageSize);
  image.Clear();
  std::memcpy(image.bytes.data(), s12_with_fill.data(), available);
}

}  // namespace

// The helpers start once the workers are made: their starts map stacks and
// fault in pages of the process while the workers' memory is being touched.
Compressor::Compressor(int tolerance, CompressorOptions options) : pool_(PoolSize(options), false) {
  // The straightforward search stays as plain as it is: it is what the fast
  // one is measured and tested against.
  if (options.method == CodeSearch::Method::kFast) {
    memos_ = std::make_unique<MappedArray<TileMemo>>(kTileCount);
  }
  workers_ = std::make_unique<WorkerCoders>(pool_.size(), frames_, tolerance, options.method);
  if (pool_.size() > ResolveThreadCount(options.threads)) {
    frames_ahead_ = options.frames_ahead;
    slots_ = std::make_unique<MappedArray<FrameSlot>>(static_cast<std::size_t>(frames_ahead_));
    code_block_ = [this](int worker, int task) { CodeBlock(worker, task); };
  }
  pool_.Start();
}

Compressor::~Compressor() { EndFrames(); }

Compressor::WorkerCoders::WorkerCoders(int workers, CompressorFrames& frames, int tolerance,
                                       CodeSearch::Method method)
    : frames_(frames),
      tolerance_(tolerance),
      method_(method),
      // Default-initialized: not a byte written until a worker's first tile.
      rooms_(new Room[static_cast<std::size_t>(workers)]),
      made_(static_cast<std::size_t>(workers), nullptr) {}

Compressor::WorkerCoders::~WorkerCoders() {
  for (TileWorker* worker : made_) {
    if (worker != nullptr) worker->~TileWorker();
  }
}

TileCoder& Compressor::WorkerCoders::For(int worker) {
  TileWorker*& made = made_[static_cast<std::size_t>(worker)];
  if (made == nullptr) {
    made = std::construct_at(
        reinterpret_cast<TileWorker*>(rooms_[static_cast<std::size_t>(worker)].bytes), frames_,
        tolerance_, method_);
  }
  return made->tiles;
}

void Compressor::WorkerCoders::set_tolerance(int tolerance) {
  tolerance_ = tolerance;
  for (TileWorker* worker : made_) {
    if (worker != nullptr) worker->runs.set_tolerance(tolerance);
  }
}

void Compressor::set_tolerance(int tolerance) { workers_->set_tolerance(tolerance); }

std::span<const std::uint8_t> Compressor::CompressFrame(
    std::span<const std::uint8_t> s12_with_fill) {
  CopyFrameFrom(frames_.source, s12_with_fill);
  frames_.current.CopyFrom(frames_.source);

  pool_.Run(kTileCount, [this](int worker, int index) {
    TileBitWriter& bits = tile_bits_[static_cast<std::size_t>(index)];
    bits.Reset();
    workers_->For(worker).CodeTile(Tile::FromIndex(index), bits, MemoOf(index));
  });
  writer_.Reset();
  for (const TileBitWriter& bits : tile_bits_) writer_.Append(bits);
  writer_.PadToByte();
  return writer_.output();
}

// One block of one frame, after the same block of the frame before: a tile
// reads and writes only its own bytes of the four images and its own memo, so
// blocks of different frames can be coded side by side. The frame's source
// is brought into the shared source image a tile at a time for the same
// reason. Tasks are taken in order, so the block this one waits for is taken
// already and waits on nothing later.
void Compressor::CodeBlock(int worker, int task) {
  const int frame = task / kBlocks;
  const int block = task % kBlocks;
  for (int available = available_.load(std::memory_order_acquire); (available & ~kEnded) <= frame;
       available = available_.load(std::memory_order_acquire)) {
    if (available & kEnded) return;  // no such frame
    available_.wait(available, std::memory_order_relaxed);
  }
  std::atomic<int>& done = blocks_done_[static_cast<std::size_t>(block)];
  for (int frames_done = done.load(std::memory_order_acquire); frames_done < frame;
       frames_done = done.load(std::memory_order_acquire)) {
    done.wait(frames_done, std::memory_order_relaxed);
  }
  FrameSlot& slot = SlotOf(frame);
  TileCoder& coder = workers_->For(worker);
  for (int index = block * kBlockTiles; index < (block + 1) * kBlockTiles; ++index) {
    const Tile tile = Tile::FromIndex(index);
    CopyTile(frames_.source, slot.source, tile);
    CopyTile(frames_.current, slot.source, tile);
    TileBitWriter& bits = slot.tile_bits[static_cast<std::size_t>(index)];
    bits.Reset();
    coder.CodeTile(tile, bits, MemoOf(index));
    CopyTile(frames_.reference, frames_.current, tile);
  }
  done.store(frame + 1, std::memory_order_release);
  done.notify_all();
  if (slot.blocks_left.fetch_sub(1, std::memory_order_acq_rel) == 1) slot.blocks_left.notify_all();
}

void Compressor::SubmitFrame(std::span<const std::uint8_t> s12_with_fill) {
  if (!job_posted_) {
    submitted_frames_ = taken_frames_ = 0;
    for (std::atomic<int>& done : blocks_done_) done.store(0, std::memory_order_relaxed);
    available_.store(0, std::memory_order_relaxed);
    pool_.Post(std::numeric_limits<int>::max(), code_block_);
    job_posted_ = true;
  }
  // The slot's last frame was taken, so no worker reads it any more.
  FrameSlot& slot = SlotOf(submitted_frames_);
  CopyFrameFrom(slot.source, s12_with_fill);
  slot.blocks_left.store(kBlocks, std::memory_order_relaxed);
  ++submitted_frames_;
  available_.store(submitted_frames_, std::memory_order_release);
  available_.notify_all();
}

std::span<const std::uint8_t> Compressor::TakeStream() {
  FrameSlot& slot = SlotOf(taken_frames_);
  for (int left = slot.blocks_left.load(std::memory_order_acquire); left != 0;
       left = slot.blocks_left.load(std::memory_order_acquire)) {
    slot.blocks_left.wait(left, std::memory_order_relaxed);
  }
  ++taken_frames_;
  writer_.Reset();
  for (const TileBitWriter& bits : slot.tile_bits) writer_.Append(bits);
  writer_.PadToByte();
  return writer_.output();
}

void Compressor::EndFrames() {
  if (!job_posted_) return;
  // The job is cut to the frames handed in before the workers waiting for
  // the next frame learn that none follows: otherwise each would run through
  // task after task of frames that never come, all fighting over the counter.
  pool_.LimitJob(submitted_frames_ * kBlocks);
  available_.store(submitted_frames_ | kEnded, std::memory_order_release);
  available_.notify_all();
  pool_.Finish();
  job_posted_ = false;
}

}  // namespace kvq
