#include "compress/rate_choice.h"

#include <cstddef>

namespace kvq {

namespace {}  // namespace

RateChoice ChooseAt(std::span<const TileOption> options, std::span<const int> counts, double lt,
                    double lb) {
  RateChoice choice;
  choice.lambda_t = lt;
  choice.lambda_b = lb;
  choice.chosen.reserve(counts.size());
  std::size_t first = 0;
  for (const int count : counts) {
    int best = 0;
    double best_cost = 0;
    for (int k = 0; k < count; ++k) {
      const TileOption& o = options[first + static_cast<std::size_t>(k)];
      const double cost =
          o.distortion + lt * static_cast<double>(o.tstates) + lb * static_cast<double>(o.bits);
      if (k == 0 || cost < best_cost) {
        best = k;
        best_cost = cost;
      }
    }
    const TileOption& o = options[first + static_cast<std::size_t>(best)];
    choice.chosen.push_back(best);
    choice.distortion += o.distortion;
    choice.tstates += o.tstates;
    choice.bits += o.bits;
    first += static_cast<std::size_t>(count);
  }
  return choice;
}

namespace {

RateChoice Choose(std::span<const TileOption> options, std::span<const int> counts, double lt,
                  double lb) {
  return ChooseAt(options, counts, lt, lb);
}

bool Fits(const RateChoice& c, const FrameBudgets& b) {
  return c.tstates <= b.tstates && c.bits <= b.bits;
}

// The least multiplier (within a factor of 1 + 1e-6 of it) in [0, high] at
// which `fits(lambda)` holds, given that it holds at `high`.
template <typename Fits>
double LeastFitting(double high, Fits fits) {
  if (fits(0.0)) return 0.0;
  double low = 0;
  for (int i = 0; i < 200 && high - low > high * 1e-6; ++i) {
    const double mid = (low + high) / 2;
    (fits(mid) ? high : low) = mid;
  }
  return high;
}

// The tiles whose way changes just below the multipliers found (equal
// tiles all change at one multiplier, which a budget between their sums
// would otherwise leave unused) take the costlier way while it still fits.
RateChoice FillSlack(std::span<const TileOption> options, std::span<const int> counts,
                     const FrameBudgets& budgets, RateChoice fitting, const RateChoice& below) {
  std::size_t first = 0;
  for (std::size_t t = 0; t < counts.size(); ++t) {
    const int from = fitting.chosen[t];
    const int to = below.chosen[t];
    if (from != to) {
      const TileOption& a = options[first + static_cast<std::size_t>(from)];
      const TileOption& b = options[first + static_cast<std::size_t>(to)];
      const std::uint64_t tstates = fitting.tstates - a.tstates + b.tstates;
      const std::uint64_t bits = fitting.bits - a.bits + b.bits;
      if (b.distortion < a.distortion && tstates <= budgets.tstates && bits <= budgets.bits) {
        fitting.chosen[t] = to;
        fitting.tstates = tstates;
        fitting.bits = bits;
        fitting.distortion += b.distortion - a.distortion;
      }
    }
    first += static_cast<std::size_t>(counts[t]);
  }
  return fitting;
}

}  // namespace

RateChoice ChooseTileOptions(std::span<const TileOption> options, std::span<const int> counts,
                             const FrameBudgets& budgets) {
  RateChoice best = Choose(options, counts, 0, 0);
  if (Fits(best, budgets)) return best;
  // Multipliers high enough that every tile takes its cheapest way (on the
  // constraints given): beyond the most distortion any other way saves per
  // T-state or bit.
  const bool on_t = budgets.tstates != FrameBudgets::kNone;
  const bool on_b = budgets.bits != FrameBudgets::kNone;
  const auto fits_at = [&](double lt, double lb) {
    return Fits(Choose(options, counts, lt, lb), budgets);
  };
  double high = 1;
  while (!fits_at(on_t ? high : 0, on_b ? high : 0) && high < 1e30) high *= 16;
  double lt = on_t ? high : 0;
  double lb = on_b ? high : 0;
  if (!fits_at(lt, lb)) {
    RateChoice cheapest = Choose(options, counts, on_t ? 1e300 : 0, on_b ? 1e300 : 0);
    cheapest.fits = false;
    return cheapest;
  }
  // One multiplier on each constraint: the time's, then the bytes' with the
  // time's kept, and again; each step keeps the frame within both budgets.
  // With one constraint the first search is the last.
  const int rounds = on_t && on_b ? 3 : 1;
  for (int round = 0; round < rounds; ++round) {
    if (on_t) lt = LeastFitting(lt, [&](double x) { return fits_at(x, lb); });
    if (on_b) lb = LeastFitting(lb, [&](double x) { return fits_at(lt, x); });
  }
  return FillSlack(options, counts, budgets, Choose(options, counts, lt, lb),
                   Choose(options, counts, lt * (1 - 1e-5), lb * (1 - 1e-5)));
}

std::uint64_t BitsWithinTime(std::span<const TileOption> options, std::span<const int> counts,
                             std::uint64_t tstates, double lb) {
  const auto fits_at = [&](double lt) {
    return Choose(options, counts, lt, lb).tstates <= tstates;
  };
  if (fits_at(0)) return Choose(options, counts, 0, lb).bits;
  double high = 1;
  while (!fits_at(high) && high < 1e30) high *= 16;
  if (!fits_at(high)) return Choose(options, counts, 1e300, lb).bits;
  return Choose(options, counts, LeastFitting(high, fits_at), lb).bits;
}

}  // namespace kvq
