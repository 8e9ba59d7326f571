// Choosing K, J and the four Y of a group for four 8-bit RGB pixels.
//
// BestGroupExact finds the least summed squared error in 8-bit RGB over every
// (K, J) pair with the best Y per pixel, without scanning them all: it splits
// the (J, K) square into quarters and drops every block whose lower bound is no
// better than the best group found so far; the tests hold it against the plain
// scan of every pair. BestGroupBaseline is the common averaging method.
#pragma once

#include <array>

#include "picture/yjk_color.h"

namespace kvq::picture {

// Target colours of one group; components 0..255.
using GroupTarget = std::array<Rgb, kGroupPixels>;

struct GroupChoice {
  YjkGroup group;
  int error = 0;  // summed squared 8-bit RGB error of the four pixels
};

// Error of a given group against the targets, straight from the display formula.
int GroupError(const GroupTarget& target, const YjkGroup& group);

// Best Y for one pixel under the group's K and J (the lowest on ties).
int BestLuma(const Rgb& target, int j, int k);

GroupChoice BestGroupExact(const GroupTarget& target);

// J and K averaged over the group from Y = B/2 + R/4 + G/8 (in 5-bit levels),
// then the best Y per pixel for them.
GroupChoice BestGroupBaseline(const GroupTarget& target);

}  // namespace kvq::picture
