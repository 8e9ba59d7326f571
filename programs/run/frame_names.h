// How the frames of a sequence are named: the chain's NAME0000.ext rule, the
// one the dialogs know, and printf patterns such as "frames/%04d.png" ("%%"
// stands for a percent sign), which the command lines take as well. Numbers
// run 0000..9999.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace kvq {

inline constexpr int kLastFrameNumber = 9999;
inline constexpr int kMaxFrames = kLastFrameNumber + 1;

// Whether the name ends in the extension (given in lower case), in any case.
bool HasExtension(std::string_view name, std::string_view extension);
// Four digits and the extension (compared lower-cased) at the end of the name.
bool IsFrameName(std::string_view name, std::string_view extension);
std::string SequenceBase(std::string_view name);  // the name without its last 8 characters
// The inputs' extension as a frame's name spells it: CLIP0000.S12 goes on
// with CLIP0001.S12.
std::string SpelledExtension(std::string_view name, std::string_view extension);
std::string NumberText(int number);  // "0000".."9999"
std::string FrameStem(std::string_view base, int number);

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

// A pattern's sequence may start at any of 0..4 (ffmpeg numbers its first image 1).
inline constexpr int kLastFirstNumber = 4;

// The numbers of an existing sequence: from the first of 0..4 whose file
// exists, on until the first number that is missing. Empty when none exists.
std::vector<int> FindSequence(const NumberedPattern& pattern,
                              const std::function<bool(const std::string&)>& exists);

}  // namespace kvq
