/*
 * Recognises and builds the file names of numbered frames in two ways. Fixed names are handled by
 * position: the last eight characters are four digits and a four-character extension, and whatever
 * precedes them is the base. Patterns go through Parse, which finds conversions with the same scan
 * as LooksLikePattern and keeps literal text, width and padding apart, so that Name only has to
 * join them around a number. FindSequence probes such names through the caller's test and touches
 * no disk itself.
 */
#include "run/frame_names.h"

#include <algorithm>
#include <cstdio>

namespace kvq {

namespace {

// Where the one conversion of a pattern sits, or npos for none.
struct Conversion {
  std::size_t begin = std::string_view::npos;
  std::size_t end = 0;
  int width = 0;
  bool zero_pad = false;
};

Error BadPattern(std::string_view what, std::string_view text) {
  return Error(ErrorCode::kBadName, std::string(what) + std::string(text));
}

// Where the next conversion starts at or after `from` (a "%" that is not
// half of "%%"), or npos.
std::size_t NextConversion(std::string_view text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      // Stepping over the pair keeps its second half from starting a conversion: "%%d" has none,
      // while "%%%d" has one at index 2.
      ++i;
      continue;
    }
    return i;
  }
  return std::string_view::npos;
}

std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
  }
  return out;
}

constexpr std::size_t kNumberAndExtension = 8;  // "0000" + ".ext"
constexpr std::size_t kDigits = 4;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool HasExtension(std::string_view name, std::string_view extension) {
  if (name.size() < extension.size()) return false;
  const std::string_view tail = name.substr(name.size() - extension.size());
  // Only the name's side is lowered, so an extension passed in upper case would never match.
  return std::equal(tail.begin(), tail.end(), extension.begin(),
                    [](char a, char b) { return LowerAscii(a) == b; });
}

bool IsFrameName(std::string_view name, std::string_view extension) {
  if (name.size() < kNumberAndExtension || extension.size() != kNumberAndExtension - kDigits) {
    return false;
  }
  const std::string_view digits = name.substr(name.size() - kNumberAndExtension, kDigits);
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         HasExtension(name, extension);
}

std::string SequenceBase(std::string_view name) {
  if (name.size() < kNumberAndExtension) return {};
  return std::string(name.substr(0, name.size() - kNumberAndExtension));
}

std::string SpelledExtension(std::string_view name, std::string_view extension) {
  // The min keeps the subtraction from wrapping when the name is shorter than the extension; such
  // a name comes back whole.
  return std::string(name.substr(name.size() - std::min(extension.size(), name.size())));
}

std::string NumberText(int number) { return std::to_string(number + 10000).substr(1); }

std::string FrameStem(std::string_view base, int number) {
  return std::string(base) + NumberText(number);
}

bool NumberedPattern::LooksLikePattern(std::string_view text) {
  return NextConversion(text, 0) != std::string_view::npos;
}

Result<NumberedPattern> NumberedPattern::Parse(std::string_view text) {
  Conversion found;
  for (std::size_t i = NextConversion(text, 0); i != std::string_view::npos;
       i = NextConversion(text, i)) {
    if (found.begin != std::string_view::npos) {
      return BadPattern("pattern has more than one %d: ", text);
    }
    Conversion c;
    c.begin = i;
    std::size_t j = i + 1;
    if (j < text.size() && text[j] == '0') c.zero_pad = true, ++j;
    // One width digit at most: in "%12d" the 2 stands where the d must be, so the pattern is
    // refused.
    if (j < text.size() && text[j] >= '1' && text[j] <= '9') c.width = text[j++] - '0';
    if (j >= text.size() || text[j] != 'd') {
      return BadPattern("pattern needs %d, %4d or %04d: ", text);
    }
    c.end = j + 1;
    found = c;
    i = j;
  }
  if (found.begin == std::string_view::npos) {
    return BadPattern("pattern has no %d: ", text);
  }
  NumberedPattern pattern;
  // Every percent sign left outside the conversion is half of a pair by now, as the loop has
  // scanned the whole text.
  pattern.before_ = Unescape(text.substr(0, found.begin));
  pattern.after_ = Unescape(text.substr(found.end));
  pattern.width_ = found.width;
  pattern.zero_pad_ = found.zero_pad;
  return pattern;
}

std::string NumberedPattern::Name(int number) const {
  char digits[32];
  // The user's text never serves as the format string, and a width of at most 9 keeps any int well
  // within the buffer.
  std::snprintf(digits, sizeof digits, zero_pad_ ? "%0*d" : "%*d", width_, number);
  return before_ + digits + after_;
}

std::vector<int> FindSequence(const NumberedPattern& pattern,
                              const std::function<bool(const std::string&)>& exists) {
  int first = 0;
  while (first <= kLastFirstNumber && !exists(pattern.Name(first))) ++first;
  std::vector<int> numbers;
  if (first > kLastFirstNumber) return numbers;
  // A gap ends the sequence: with 1, 2 and 4 present the result is 1, 2.
  for (int n = first; n <= kLastFrameNumber && exists(pattern.Name(n)); ++n) {
    numbers.push_back(n);
  }
  return numbers;
}

}  // namespace kvq
