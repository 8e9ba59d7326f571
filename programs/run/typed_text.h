// What the front ends read out of text a user typed: the blanks a name's end
// and a number's start may carry, and the decimal rule of the tolerance box.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/tolerance.h"

namespace kvq {

constexpr bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

inline std::string TrimTrailingSpace(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  return std::string(text.substr(0, end));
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
