// The compressor's error bound as the front ends hand it over: a number, read
// once per run. Only a front end with a text box turns text into it.
#pragma once

#include <algorithm>
#include <string_view>

namespace kvq {

inline constexpr int kDefaultTolerance = 8;  // the dialog's box is preset to "8"
// From about 342 on every threshold, budget and sample limit already accepts
// any error; beyond this bound (3 * tolerance * 63 * 256) would overflow.
inline constexpr int kMaxToleranceMagnitude = 44384;

// The blanks that a name's end and the tolerance's start may carry.
constexpr bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The decimal number at the start of the tolerance box's text (leading
// blanks, optional sign, digits up to the first non-digit; 0 without digits),
// clamped to -44384..44384.
constexpr int ParseTolerance(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Saturate: every magnitude beyond the limit codes exactly like the limit.
    magnitude = std::min(magnitude * 10 + (text[i] - '0'), kMaxToleranceMagnitude);
  }
  return negative ? -magnitude : magnitude;
}

}  // namespace kvq
