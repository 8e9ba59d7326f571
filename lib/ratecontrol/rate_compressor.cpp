#include "ratecontrol/rate_compressor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kvq::rate {

namespace {

// The first frame may spend, of --total-bytes, at least up to this many
// times its share (the total over the frames) where it wants to.
constexpr std::uint64_t kShares = 4;
// The worths of a bit (distortion per bit) at which a frame's wants are
// read: none, then 2^-3 to 2^24 in doublings, from what a finer tolerance
// saves a tile to what a stale tile's whole error does.
constexpr int kWorths = 29;
double WorthOfBit(int step) { return step == 0 ? 0 : std::ldexp(1.0, step - 4); }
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
    memos_ = std::make_unique<MappedArray<TileMemo>>(static_cast<std::size_t>(kTileCount) * kRungs);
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
  wants_.assign(kWorths, 0);
  later_.assign(kWorths, 0);
  wanted_.assign(kWorths, 0);
  wanted_frames_ = 0;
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
    TileMemo* memo = memos_ ? &(*memos_)[static_cast<std::size_t>(index * kRungs + rung)] : nullptr;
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
        track_.Cost(worker.transcoder.TranscodeFrame(frame.output()));
    for (std::size_t t = 0; t < ways_.size(); ++t) {
      if (j < ways_[t].coded) {
        ways_[t].tstates[static_cast<std::size_t>(j)] = cost.tile_tstates[t];
      }
    }
  });
}

// The time frame k's tiles may take on the player and the loader, beside
// the frame's fixed work `base`.
std::uint64_t RateCompressor::TilesTime(int k, const playercost::FrameCost& base) const {
  std::uint64_t t = RateBudgets::kNone;
  if (budgets_.fps) {
    t = Less(FrameTime(static_cast<std::uint64_t>(k), *budgets_.fps, budgets_.hz),
             base.bound + playercost::LoaderBound(base.bytes));
  }
  if (budgets_.tstates != RateBudgets::kNone) t = std::min(t, Less(budgets_.tstates, base.bound));
  return t;
}

std::uint64_t RateCompressor::BytesAllowed() const {
  std::uint64_t allowed = budgets_.bytes;
  if (budgets_.total_bytes == RateBudgets::kNone) return allowed;
  const std::uint64_t total = budgets_.total_bytes;
  const auto k = static_cast<std::uint64_t>(track_.frame());
  const std::uint64_t frames =
      std::max<std::uint64_t>(static_cast<std::uint64_t>(budgets_.frames), k + 1);
  // What the rest of the sequence needs at the least.
  std::uint64_t most = std::max(
      Less(Less(total, spent_bytes_), CheapestSequenceBytes(static_cast<int>(frames - k - 1))),
      kUnchangedFrameBytes);
  return std::min(allowed, most);
}

// The bits this frame may aim at under --total-bytes: the frames still to
// come are taken to want, at each worth of a bit, what the frames after the
// first so far wanted on average (this one among them); the frame takes what
// it wants at the least worth at which all of them fit in what is left, read
// between the ladder's steps. Where even the least fits, it takes all it
// wants (no limit): a total that allows the best quality gives it. So a calm
// stretch takes less and leaves the more to a busy one, and a byte buys
// about the same in every frame, as least distortion over the sequence asks.
// The first frame, with no frame before it to go by, takes the frames after
// it to want at most what its own picture would take in their time and
// bytes, and may anyway take four times its share.
std::uint64_t RateCompressor::TotalBits(const FrameBudgets& room, std::uint64_t later_tstates) {
  const int k = track_.frame();
  pool_.Run(kWorths, [&](int, int step) {
    const auto at = static_cast<std::size_t>(step);
    const double worth = WorthOfBit(step);
    wants_[at] = static_cast<double>(BitsWithinTime(options_, counts_, room.tstates, worth));
    if (k == 0) {
      later_[at] = static_cast<double>(
          std::min(room.bits, BitsWithinTime(options_, counts_, later_tstates, worth)));
    }
  });
  const auto frames = std::max<std::uint64_t>(static_cast<std::uint64_t>(budgets_.frames),
                                              static_cast<std::uint64_t>(k) + 1);
  const double after = static_cast<double>(frames - static_cast<std::uint64_t>(k) - 1);
  const std::uint64_t left_bytes = Less(Less(budgets_.total_bytes, spent_bytes_),
                                        CheapestSequenceBytes(static_cast<int>(frames) - k));
  const double left = 8.0 * static_cast<double>(left_bytes);
  const double samples = wanted_frames_ + 1;
  const auto need = [&](std::size_t step) {
    const double later = k == 0 ? later_[step] : (wanted_[step] + wants_[step]) / samples;
    return wants_[step] + after * later;
  };
  std::uint64_t bits = static_cast<std::uint64_t>(wants_.back());
  if (need(0) <= left) {
    bits = FrameBudgets::kNone;
  } else {
    for (std::size_t step = 1; step < wants_.size(); ++step) {
      if (need(step) > left) continue;
      const double part = (need(step - 1) - left) / (need(step - 1) - need(step));
      bits =
          static_cast<std::uint64_t>(wants_[step - 1] - part * (wants_[step - 1] - wants_[step]));
      break;
    }
  }
  if (k == 0) {
    const std::uint64_t shares = kShares * (budgets_.total_bytes / frames);
    bits = std::max(bits, Less(8 * shares, static_cast<std::uint64_t>(kTileCount)));
  }
  return bits;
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
  const playercost::FrameCost base = track_.Cost(transcoder_.TranscodeFrame(Assemble(unchanged)));

  // The frame's own budgets; under a total also the bits it may aim at.
  FrameBudgets room;
  if (budgets_.bytes != RateBudgets::kNone) {
    room.bits = Less(8 * budgets_.bytes, static_cast<std::uint64_t>(kTileCount));
  }
  const bool on_total = budgets_.total_bytes != RateBudgets::kNone;
  std::uint64_t total_bits = FrameBudgets::kNone;
  if (on_total) {
    total_bits = Less(8 * last_.bytes_allowed, static_cast<std::uint64_t>(kTileCount));
  }
  // The tiles' time, for this frame or (the first) for a frame after it.
  const std::uint64_t time_room = TilesTime(std::max(k, 1), base);
  if (timed) room.tstates = time_room;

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
  if (on_total) total_bits = std::min(total_bits, TotalBits(room, time_room));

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
  for (int round = 0; round < kFitRounds; ++round) {
    RateChoice choice = ChooseTileOptions(options_, counts_, room);
    if (choice.fits && choice.bits > total_bits) {
      FrameBudgets within_total = room;
      within_total.bits = std::min(room.bits, total_bits);
      choice = ChooseTileOptions(options_, counts_, within_total);
    }
    chosen = choice.chosen;
    cost_ = track_.Cost(transcoder_.TranscodeFrame(Assemble(chosen)));
    excess = time_excess(cost_);
    if (excess == 0 || !choice.fits || room.tstates == 0) break;
    // Less room than the tiles chosen took, or the same choice comes again.
    room.tstates = Less(std::min(room.tstates, choice.tstates), excess + excess / 4 + 64);
  }
  if (excess > 0 && chosen != unchanged) {
    chosen = unchanged;
    cost_ = base;
    excess = time_excess(cost_);
  }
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
  if (budgets_.total_bytes != RateBudgets::kNone && track_.frame() > 0) {
    for (std::size_t step = 0; step < wanted_.size(); ++step) wanted_[step] += wants_[step];
    ++wanted_frames_;
  }
  frames_.reference.CopyFrom(frames_.current);
  spent_bytes_ += last_.figures.bytes;
  track_.Advance(cost_);
}

}  // namespace kvq::rate
