// kvqpack under budgets: every frame fits the player's time between its
// blanks (or a number of T-states) and a number of bytes, and the whole
// sequence a number of bytes, at the least distortion that fits.
//
// Every tile has a few ways: left unchanged (its flag bit, whatever the
// source did) or coded by the tile coder at each tolerance of a ladder. Each
// way has its distortion against the source (the RGB squared error that
// s12tool compare sums), its time on the player and its bits, from the
// player's cost model; the frame takes the choice of least distortion within
// its budgets by the Lagrangian method (compress/rate_choice.h). The
// reference is always what the player shows, so a tile left stale keeps its
// distortion in the frames after and becomes more urgent there. The frame
// is then costed whole, as the player reads it, and chosen again with less
// room until it fits.
//
// Trials reuse work: a tile whose source and reference are as they were in
// the frame before keeps its ways without being coded again, and each tile
// keeps the tile coder's memo per tolerance, so runs met again are not
// searched again.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/mapped_pages.h"
#include "common/worker_pool.h"
#include "compress/compressor.h"
#include "compress/rate_choice.h"
#include "compress/tile_coder.h"
#include "format/frame_image.h"
#include "format/kvq_format.h"
#include "ratecontrol/frame_schedule.h"
#include "ratecontrol/player_track.h"
#include "ratecontrol/tile_error.h"
#include "transcode/transcoder.h"

namespace kvq::rate {

inline constexpr std::array<int, 8> kToleranceLadder{0, 4, 8, 16, 24, 40, 64, 128};
inline constexpr int kRungs = static_cast<int>(kToleranceLadder.size());

struct RateBudgets {
  static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
  std::optional<FrameRate> fps;   // the player's time between blanks...
  int hz = 50;                    // ...on a machine of this field rate
  std::uint64_t tstates = kNone;  // decode_frame's time per frame
  std::uint64_t bytes = kNone;    // ZRT bytes per frame
  std::uint64_t total_bytes = kNone;
  int frames = 0;  // of the sequence, for total_bytes

  bool any() const {
    return fps.has_value() || tstates != kNone || bytes != kNone || total_bytes != kNone;
  }
};

// What became of one frame.
struct RateFrame {
  FrameFigures figures;
  std::uint64_t time_allowed = RateBudgets::kNone;  // decode_frame and the loader, with --fps
  std::uint64_t bytes_allowed = RateBudgets::kNone;
  // Over a budget even at the cheapest coding (every tile unchanged), and
  // by how much.
  std::uint64_t tstates_over = 0;  // the larger excess of the two time budgets
  std::uint64_t tstates_limit = 0;
  std::uint64_t bytes_over = 0;
  bool over() const { return tstates_over > 0 || bytes_over > 0; }
};

// The fewest bytes a sequence of `frames` frames can take: every tile of
// every frame unchanged.
constexpr std::uint64_t CheapestSequenceBytes(int frames) {
  return static_cast<std::uint64_t>(frames) * kUnchangedFrameBytes;
}

class RateCompressor {
 public:
  RateCompressor(const RateBudgets& budgets, CompressorOptions options = {});
  RateCompressor(const RateCompressor&) = delete;
  RateCompressor& operator=(const RateCompressor&) = delete;
  ~RateCompressor();

  // A new run: black reference, the first frame next, the account full.
  void Restart();
  // Codes one S12 file (a shorter span reads on as zero bytes); the KVQ
  // stream stays valid until the next call.
  std::span<const std::uint8_t> CompressFrame(std::span<const std::uint8_t> s12_with_fill);
  // The frame's reconstruction becomes the reference (what the player shows).
  void KeepReconstruction();

  const RateFrame& last() const { return last_; }
  const FrameImage& reconstruction() const { return frames_.current; }
  const FrameImage& reference() const { return frames_.reference; }

 private:
  struct Worker;
  struct TileWays;  // a tile's coded ways this frame

  void TryTile(Worker& worker, int index);
  void CostWays();
  std::uint64_t BytesAllowed() const;
  std::uint64_t TilesTime(int k, const playercost::FrameCost& base) const;
  std::uint64_t TotalBits(const FrameBudgets& room, std::uint64_t later_tstates);
  std::span<const std::uint8_t> Assemble(const std::vector<int>& chosen);
  void ShowChosen(const std::vector<int>& chosen);

  RateBudgets budgets_;
  CompressorFrames frames_;
  WorkerPool pool_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<TileWays> ways_;
  // kRungs per tile (12 MB), mapped in one system call (common/mapped_pages.h).
  std::unique_ptr<MappedArray<TileMemo>> memos_;
  std::vector<TileOption> options_;  // every tile's ways, for the choice
  std::vector<int> counts_;
  BitWriter writer_;
  Transcoder transcoder_;
  PlayerTrack track_;
  playercost::FrameCost cost_;  // of the frame chosen
  std::uint64_t spent_bytes_ = 0;
  // Under --total-bytes, what a frame would take (its bits above every tile
  // unchanged, within its time) at each worth of a bit on a ladder: this
  // frame's; the sum over the frames after the first before it, which stand
  // for the frames still to come; for the first frame, what its picture
  // would take in a later frame's time.
  std::vector<double> wants_;
  std::vector<double> wanted_;
  std::vector<double> later_;
  int wanted_frames_ = 0;
  RateFrame last_;
};

}  // namespace kvq::rate
