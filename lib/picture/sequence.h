// Numbered file names written as a printf pattern: "frames/%04d.png" names
// frames/0000.png, frames/0001.png, ...; "%%" stands for a percent sign.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "picture/rgb_image.h"

namespace kvq::picture {

class NumberedPattern {
 public:
  // Exactly one %d, %Nd or %0Nd conversion (N up to 9).
  static Result<NumberedPattern> Parse(std::string_view text);
  // True when the text holds a conversion at all (a plain file name otherwise).
  static bool LooksLikePattern(std::string_view text);

  std::string Name(int number) const;

 private:
  std::string before_;
  std::string after_;
  int width_ = 0;
  bool zero_pad_ = false;
};

// How far a sequence may run, like the chain's programs.
inline constexpr int kLastSequenceNumber = 9999;
// A sequence may start at any of 0..4 (ffmpeg numbers its first image 1).
inline constexpr int kLastFirstNumber = 4;

// The numbers of an existing sequence: from the first of 0..4 whose file
// exists, on until the first number that is missing. Empty when none exists.
std::vector<int> FindSequence(const NumberedPattern& pattern,
                              const std::function<bool(const std::string&)>& exists);

}  // namespace kvq::picture
