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

// What the decimal rule reads at the start of a text: leading blanks, an
// optional sign, digits up to the first non-digit.
struct DecimalReading {
  int value = 0;           // clamped to -44384..44384; 0 without digits
  std::size_t length = 0;  // characters the rule took
  bool has_digits = false;
  bool clamped = false;  // the digits named a magnitude beyond the limit
};

constexpr DecimalReading ReadDecimal(std::string_view text) {
  DecimalReading reading;
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    reading.has_digits = true;
    // Saturate: every magnitude beyond the limit codes exactly like the limit.
    const int next = magnitude * 10 + (text[i] - '0');
    reading.clamped = reading.clamped || next > kMaxToleranceMagnitude;
    magnitude = std::min(next, kMaxToleranceMagnitude);
  }
  reading.value = negative ? -magnitude : magnitude;
  reading.length = reading.has_digits ? i : 0;
  return reading;
}

// The tolerance box's text as the dialog reads it: the decimal number at its
// start, whatever follows.
constexpr int ParseTolerance(std::string_view text) { return ReadDecimal(text).value; }

}  // namespace kvq
