// Numbers on every command line are read as the tolerance is: decimal digits
// with an optional sign, the whole text. CLI11 alone would also take "0x10"
// or "0b11" and tell "abc" as out of range.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace kvq {

inline std::string CheckDecimalText(std::string& text) {
  std::size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
  const bool digits = i < text.size();
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') break;
  }
  if (!digits || i != text.size()) return "'" + text + "' is not a decimal number";
  return {};
}

// Put before the option's range check, which then sees only decimal numbers.
inline CLI::Validator DecimalNumber() {
  return CLI::Validator(CheckDecimalText, "", "decimal number");
}

}  // namespace kvq
