/*
 * Finds numbered files from a name pattern with one %d conversion. Parse splits the pattern into
 * the text before and after the number, Name puts a number between them, and FindSequence tries
 * such names through the caller's exists test. The pattern's text is never used as a printf
 * format.
 */
#include "picture/sequence.h"

#include <cstdio>

namespace kvq::picture {

namespace {

// Where the one conversion of a pattern sits, or npos for none.
struct Conversion {
  std::size_t begin = std::string_view::npos;
  std::size_t end = 0;
  int width = 0;
  bool zero_pad = false;
};

// Each pair of percent signs becomes one, so "50%%" gives "50%".
std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
  }
  return out;
}

}  // namespace

bool NumberedPattern::LooksLikePattern(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    // A lone % at the end counts too, so Parse gets to report it.
    return true;
  }
  return false;
}

Result<NumberedPattern> NumberedPattern::Parse(std::string_view text) {
  Conversion found;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    if (found.begin != std::string_view::npos) {
      return PictureError{"pattern has more than one %d: " + std::string(text)};
    }
    Conversion c;
    c.begin = i;
    std::size_t j = i + 1;
    // The zero is taken before the width, which is a single digit from 1 to 9: "%04d" pads to 4
    // with zeros, while "%12d" is refused at the 2.
    if (j < text.size() && text[j] == '0') c.zero_pad = true, ++j;
    if (j < text.size() && text[j] >= '1' && text[j] <= '9') c.width = text[j++] - '0';
    if (j >= text.size() || text[j] != 'd') {
      return PictureError{"pattern needs %d, %4d or %04d: " + std::string(text)};
    }
    c.end = j + 1;
    found = c;
    // Leaves i on the 'd'; the loop's own step moves past it.
    i = j;
  }
  if (found.begin == std::string_view::npos) {
    return PictureError{"pattern has no %d: " + std::string(text)};
  }
  NumberedPattern pattern;
  pattern.before_ = Unescape(text.substr(0, found.begin));
  pattern.after_ = Unescape(text.substr(found.end));
  pattern.width_ = found.width;
  pattern.zero_pad_ = found.zero_pad;
  return pattern;
}

std::string NumberedPattern::Name(int number) const {
  char digits[32];
  // Number 7 at width 4 gives "0007" or three spaces and a 7; width 0 pads nothing.
  std::snprintf(digits, sizeof digits, zero_pad_ ? "%0*d" : "%*d", width_, number);
  return before_ + digits + after_;
}

std::vector<int> FindSequence(const NumberedPattern& pattern,
                              const std::function<bool(const std::string&)>& exists) {
  // The run starts at the lowest number that exists within the limit and ends at the first gap:
  // files 0, 1 and 3 give 0 and 1.
  int first = 0;
  while (first <= kLastFirstNumber && !exists(pattern.Name(first))) ++first;
  std::vector<int> numbers;
  if (first > kLastFirstNumber) return numbers;
  for (int n = first; n <= kLastSequenceNumber && exists(pattern.Name(n)); ++n) {
    numbers.push_back(n);
  }
  return numbers;
}

}  // namespace kvq::picture
