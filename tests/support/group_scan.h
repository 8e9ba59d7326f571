// The plain scan of every (J, K) pair with the best Y per pixel, which the
// picture module's exact group search is tested against.
#pragma once

#include <climits>

#include "picture/yjk_search.h"

namespace kvq::testing {

inline picture::GroupChoice BestGroupBruteForce(const picture::GroupTarget& target) {
  using namespace picture;
  GroupChoice best{{}, INT_MAX};
  for (int j = kChromaMin; j <= kChromaMax; ++j) {
    for (int k = kChromaMin; k <= kChromaMax; ++k) {
      GroupChoice c;
      c.group.j = j;
      c.group.k = k;
      for (int i = 0; i < kGroupPixels; ++i) c.group.y[i] = BestLuma(target[i], j, k);
      c.error = GroupError(target, c.group);
      if (c.error < best.error) best = c;
    }
  }
  return best;
}

}  // namespace kvq::testing
