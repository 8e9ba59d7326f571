// Rate control's choice within a frame: every tile has a few ways to be
// coded (left unchanged, or coded at each tolerance of a ladder), each with a
// distortion against the source, a time on the player and a length in the
// stream. The choice that gives the least total distortion within the
// frame's budgets is found by the Lagrangian method: each tile takes the way
// that minimises D + lt T + lb B, and the multipliers are searched until the
// frame fits with the least of them.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace kvq {

struct TileOption {
  double distortion = 0;      // squared error against the source
  std::uint64_t tstates = 0;  // the player's time for the tile
  std::uint64_t bits = 0;     // the tile's share of the stream
};

struct FrameBudgets {
  static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t tstates = kNone;  // for the tiles, the frame's fixed work taken off
  std::uint64_t bits = kNone;
};

struct RateChoice {
  std::vector<int> chosen;  // an option per tile
  double distortion = 0;
  std::uint64_t tstates = 0;
  std::uint64_t bits = 0;
  double lambda_t = 0;
  double lambda_b = 0;
  bool fits = true;  // false: even the cheapest ways go over, and were taken
};

// `options` holds every tile's options one after the other, `counts` how
// many each tile has (at least one). The cheapest way of every tile in both
// time and bits (leaving it unchanged) is its first option.
RateChoice ChooseTileOptions(std::span<const TileOption> options, std::span<const int> counts,
                             const FrameBudgets& budgets);

// Every tile's way of least D + lt T + lb B at the multipliers given (ties:
// the earlier way); `fits` is left true.
RateChoice ChooseAt(std::span<const TileOption> options, std::span<const int> counts, double lt,
                    double lb);

// The bits of the choice at the byte multiplier `lb`, with the least time
// multiplier that keeps the tiles within `tstates` (or the cheapest time
// there is): what a frame would take if a bit were worth `lb`.
std::uint64_t BitsWithinTime(std::span<const TileOption> options, std::span<const int> counts,
                             std::uint64_t tstates, double lb);

}  // namespace kvq
