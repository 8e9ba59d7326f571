#include "ratecontrol/rate_compressor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kvq::rate {

namespace {

// A frame may spend, of --total-bytes, up to this many times its share of
// what is left (the bytes left over the frames left, itself among them).
constexpr std::uint64_t kShares = 4;
// The share of a frame's byte multiplier that the frames after it keep as
// their floor, and how much of the floor each frame lets go of.
constexpr double kFloorShare = 0.5;
constexpr double kFloorDecay = 0.7;
// Rounds of choosing again with less room when the frame costed whole does
// not fit; each takes the excess off and a quarter more.
constexpr int kFitRounds = 16;

bool SameBits(const TileBitWriter& a, const TileBitWriter& b) {
  if (a.bit_count() != b.bit_count()) return false;
  for (std::size_t i = 0; i < a.length(); ++i) {
    if (a.byte(i) != b.byte(i)) return false;
  }
  return a.partial() == b.partial();
}

// The loader's time for each byte of a frame beyond the fixed part, rounded
// up, from its bound over the largest frame.
double LoaderTPerBit() {
  const auto most = static_cast<double>(kMaxFrameStreamBytes);
  const double slope = (static_cast<double>(playercost::LoaderBound(kMaxFrameStreamBytes)) -
                        static_cast<double>(playercost::LoaderBound(0))) /
                       most;
  return std::ceil(slope) / 8;
}

std::uint64_t Less(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

}  // namespace

struct RateCompressor::Worker {
  Worker(CompressorFrames& frames, CodeSearch::Method method)
      : runs(kToleranceLadder[0], method), tiles(frames, runs) {
    runs.KeepTrials();
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  RunCoder runs;
  TileCoder tiles;
  BitWriter frame;  // a frame of the j-th ways, for their costs
  Transcoder transcoder;
};

struct RateCompressor::TileWays {
  bool valid = false;  // made from `source` and `reference` below
  TilePixels source{};
  TilePixels reference{};
  TileRgb source_rgb{};
  std::uint32_t unchanged_error = 0;
  int coded = 0;  // ways coded, in the ladder's order, equal neighbours once
  std::array<TileBitWriter, kRungs> bits{};
  std::array<TilePixels, kRungs> pixels{};
  std::array<std::uint32_t, kRungs> error{};
  std::array<std::uint32_t, kRungs> tstates{};
};

RateCompressor::RateCompressor(const RateBudgets& budgets, CompressorOptions options)
    : budgets_(budgets),
      pool_(ResolveThreadCount(options.threads)),
      ways_(kTileCount),
      track_(budgets.hz) {
  if (options.method == CodeSearch::Method::kFast) {
    memos_.resize(static_cast<std::size_t>(kTileCount) * kRungs);
  }
  for (int i = 0; i < pool_.size(); ++i) {
    workers_.push_back(std::make_unique<Worker>(frames_, options.method));
  }
  Restart();
}

RateCompressor::~RateCompressor() = default;

void RateCompressor::Restart() {
  frames_.reference.Clear();
  track_.Restart();
  spent_bytes_ = 0;
  lambda_floor_ = 0;
  for (TileWays& ways : ways_) ways.valid = false;
}

void RateCompressor::TryTile(Worker& worker, int index) {
  const Tile tile = Tile::FromIndex(index);
  TileWays& ways = ways_[static_cast<std::size_t>(index)];
  const TilePixels source = PixelsOf(frames_.source, tile);
  const TilePixels reference = PixelsOf(frames_.reference, tile);
  // The same source against the same reference codes the same ways.
  if (ways.valid && ways.source == source && ways.reference == reference) return;
  ways.valid = true;
  ways.source = source;
  ways.reference = reference;
  ways.source_rgb = RgbOf(source);
  ways.unchanged_error = SquaredError(RgbOf(reference), ways.source_rgb);
  ways.coded = 0;
  // From the largest tolerance down, so that each quantizer searches a run
  // once (the trials are kept): a search that passed at one tolerance gives
  // the same codes at the next, and one sure to fail fails there too.
  for (int rung = kRungs - 1; rung >= 0; --rung) {
    worker.runs.set_tolerance(kToleranceLadder[static_cast<std::size_t>(rung)]);
    const auto slot = static_cast<std::size_t>(ways.coded);
    TileBitWriter& bits = ways.bits[slot];
    bits.Reset();
    TileMemo* memo =
        memos_.empty() ? nullptr : &memos_[static_cast<std::size_t>(index * kRungs + rung)];
    worker.tiles.CodeTile(tile, bits, memo);
    if (bits.bit_count() == 1) continue;  // the unchanged way, already there
    if (ways.coded > 0 && SameBits(bits, ways.bits[slot - 1])) continue;
    ways.pixels[slot] = PixelsOf(frames_.current, tile);
    ways.error[slot] = SquaredError(RgbOf(ways.pixels[slot]), ways.source_rgb);
    ++ways.coded;
  }
}

// Each way's time on the player, read from frames in which every tile takes
// its j-th way (or stays unchanged): a tile's time depends on its fields and
// its reference, hardly on its neighbours, and the frame chosen is costed
// whole afterwards.
void RateCompressor::CostWays() {
  int most = 0;
  for (const TileWays& ways : ways_) most = std::max(most, ways.coded);
  pool_.Run(most, [this](int worker_index, int j) {
    Worker& worker = *workers_[static_cast<std::size_t>(worker_index)];
    BitWriter& frame = worker.frame;
    frame.Reset();
    for (const TileWays& ways : ways_) {
      if (j < ways.coded) {
        frame.Append(ways.bits[static_cast<std::size_t>(j)]);
      } else {
        frame.WriteBits(1, 1);
      }
    }
    frame.PadToByte();
    const playercost::FrameCost cost =
        track_.Cost(worker.transcoder.TranscodeFrame(frame.output()), frames_.reference);
    for (std::size_t t = 0; t < ways_.size(); ++t) {
      if (j < ways_[t].coded) {
        ways_[t].tstates[static_cast<std::size_t>(j)] = cost.tile_tstates[t];
      }
    }
  });
}

std::uint64_t RateCompressor::BytesAllowed() const {
  std::uint64_t allowed = budgets_.bytes;
  if (budgets_.total_bytes == RateBudgets::kNone) return allowed;
  const std::uint64_t total = budgets_.total_bytes;
  const auto k = static_cast<std::uint64_t>(track_.frame());
  const std::uint64_t frames =
      std::max<std::uint64_t>(static_cast<std::uint64_t>(budgets_.frames), k + 1);
  // What the rest of the sequence needs at the least.
  const std::uint64_t most =
      Less(Less(total, spent_bytes_), CheapestSequenceBytes(static_cast<int>(frames - k - 1)));
  // The share follows what the frames before took: a calm stretch that took
  // less leaves more to each frame after it.
  const std::uint64_t share = Less(total, spent_bytes_) / (frames - k);
  return std::min(allowed, std::clamp(kShares * share, kUnchangedFrameBytes,
                                      std::max(most, kUnchangedFrameBytes)));
}

std::span<const std::uint8_t> RateCompressor::Assemble(const std::vector<int>& chosen) {
  writer_.Reset();
  for (std::size_t t = 0; t < ways_.size(); ++t) {
    if (chosen[t] == 0) {
      writer_.WriteBits(1, 1);
    } else {
      writer_.Append(ways_[t].bits[static_cast<std::size_t>(chosen[t] - 1)]);
    }
  }
  writer_.PadToByte();
  return writer_.output();
}

void RateCompressor::ShowChosen(const std::vector<int>& chosen) {
  for (std::size_t t = 0; t < ways_.size(); ++t) {
    const Tile tile = Tile::FromIndex(static_cast<int>(t));
    if (chosen[t] == 0) {
      CopyTile(frames_.current, frames_.reference, tile);
    } else {
      PutPixels(frames_.current, tile, ways_[t].pixels[static_cast<std::size_t>(chosen[t] - 1)]);
    }
  }
}

std::span<const std::uint8_t> RateCompressor::CompressFrame(
    std::span<const std::uint8_t> s12_with_fill) {
  LoadS12(frames_.source, s12_with_fill);
  frames_.current.CopyFrom(frames_.source);
  pool_.Run(kTileCount, [this](int worker, int index) {
    TryTile(*workers_[static_cast<std::size_t>(worker)], index);
  });
  CostWays();

  last_ = RateFrame{};
  const int k = track_.frame();
  // The first frame shows before the clock starts: only bytes count for it.
  const bool timed = k > 0 && (budgets_.fps.has_value() || budgets_.tstates != RateBudgets::kNone);
  const bool loader_counts = timed && budgets_.fps.has_value();
  if (timed && budgets_.fps) {
    last_.time_allowed = FrameTime(static_cast<std::uint64_t>(k), *budgets_.fps, budgets_.hz);
  }
  last_.bytes_allowed = BytesAllowed();

  // The frame with every tile unchanged: its time is the frame's fixed work
  // (the rows' copies, their ends, the set-up), its bits one a tile.
  const std::vector<int> unchanged(ways_.size(), 0);
  const playercost::FrameCost base =
      track_.Cost(transcoder_.TranscodeFrame(Assemble(unchanged)), frames_.reference);

  FrameBudgets room;
  if (last_.bytes_allowed != RateBudgets::kNone) {
    room.bits = Less(8 * last_.bytes_allowed, static_cast<std::uint64_t>(kTileCount));
  }
  if (timed) {
    std::uint64_t t = RateBudgets::kNone;
    if (loader_counts) {
      t = Less(last_.time_allowed, base.bound + playercost::LoaderBound(base.bytes));
    }
    if (budgets_.tstates != RateBudgets::kNone) {
      t = std::min(t, Less(budgets_.tstates, base.bound));
    }
    room.tstates = t;
  }

  options_.clear();
  counts_.clear();
  const double loader_per_bit = loader_counts ? LoaderTPerBit() : 0;
  for (const TileWays& ways : ways_) {
    options_.push_back(TileOption{static_cast<double>(ways.unchanged_error), 0, 0});
    for (std::size_t j = 0; j < static_cast<std::size_t>(ways.coded); ++j) {
      const std::uint64_t bits = ways.bits[j].bit_count();
      const auto loader = static_cast<std::uint64_t>(std::ceil(loader_per_bit * bits));
      options_.push_back(
          TileOption{static_cast<double>(ways.error[j]), ways.tstates[j] + loader, bits - 1});
    }
    counts_.push_back(1 + ways.coded);
  }

  // Costed whole, the frame may take a little more than its tiles' sum (a
  // flag byte begun elsewhere, a row's end): choose again with less room.
  const auto time_excess = [&](const playercost::FrameCost& cost) {
    std::uint64_t excess = 0;
    if (!timed) return excess;
    if (loader_counts) {
      excess = Less(cost.bound + playercost::LoaderBound(cost.bytes), last_.time_allowed);
    }
    if (budgets_.tstates != RateBudgets::kNone) {
      excess = std::max(excess, Less(cost.bound, budgets_.tstates));
    }
    return excess;
  };
  std::vector<int> chosen;
  std::uint64_t excess = 0;
  const bool on_total = budgets_.total_bytes != RateBudgets::kNone;
  double lambda_bytes = 0;
  for (int round = 0; round < kFitRounds; ++round) {
    RateChoice choice = ChooseTileOptions(options_, counts_, room);
    // Under a total, a byte is worth at least what it bought where the
    // bytes ran short before: a calm frame does not spend on gains a busy
    // one would make more of, and leaves the bytes to it.
    if (on_total && choice.fits && choice.lambda_b < lambda_floor_) {
      choice = ChooseAt(options_, counts_, choice.lambda_t, lambda_floor_);
    }
    lambda_bytes = choice.lambda_b;
    chosen = choice.chosen;
    cost_ = track_.Cost(transcoder_.TranscodeFrame(Assemble(chosen)), frames_.reference);
    excess = time_excess(cost_);
    if (excess == 0 || !choice.fits || room.tstates == 0) break;
    room.tstates = Less(room.tstates, excess + excess / 4 + 64);
  }
  if (excess > 0 && chosen != unchanged) {
    chosen = unchanged;
    cost_ = base;
    excess = time_excess(cost_);
  }
  if (on_total && lambda_bytes > lambda_floor_) lambda_floor_ = lambda_bytes * kFloorShare;
  // The stream returned is the one chosen last.
  const std::span<const std::uint8_t> kvq = Assemble(chosen);
  ShowChosen(chosen);

  last_.tstates_over = excess;
  if (excess > 0) {
    last_.tstates_limit = loader_counts ? last_.time_allowed : budgets_.tstates;
  }
  last_.bytes_over =
      last_.bytes_allowed == RateBudgets::kNone ? 0 : Less(kvq.size(), last_.bytes_allowed);
  last_.figures = MeasureFrame(cost_, frames_.reference, frames_.current, frames_.source);
  return kvq;
}

void RateCompressor::KeepReconstruction() {
  lambda_floor_ *= kFloorDecay;
  frames_.reference.CopyFrom(frames_.current);
  spent_bytes_ += last_.figures.bytes;
  track_.Advance(cost_);
}

}  // namespace kvq::rate
