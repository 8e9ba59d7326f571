// The rate budgets a command line gives kvqpack: positive whole numbers of
// T-states or bytes (bytes may end in K or M, 1024 and 1048576), and a frame
// rate, a positive decimal number. Anything else (0, a sign, a fraction of
// a count, an exponent, another suffix) is refused with the reason, which
// the command line prints before it exits with status 2.
#pragma once

#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kvq {

// The value, or the text that says why it cannot be one.
using BudgetReading = std::variant<std::uint64_t, std::string>;
using RateReading = std::variant<double, std::string>;

enum class BudgetUnit { kTStates, kBytes };

inline std::string QuotedValue(std::string_view text) {
  std::string quoted(1, '\'');
  quoted.append(text);
  quoted.push_back('\'');
  return quoted;
}

inline BudgetReading ReadBudgetValue(std::string_view text, BudgetUnit unit) {
  const std::string quoted = QuotedValue(text);
  std::uint64_t multiplier = 1;
  std::string_view digits = text;
  if (unit == BudgetUnit::kBytes && !digits.empty()) {
    const char last = digits.back();
    if (last == 'K' || last == 'k') multiplier = 1024;
    if (last == 'M' || last == 'm') multiplier = 1024 * 1024;
    if (multiplier != 1) digits.remove_suffix(1);
  }
  if (digits.empty()) return quoted + " is not a number";
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') {
      return quoted + (unit == BudgetUnit::kBytes
                           ? " is not a whole number of bytes (digits, then K or M at most)"
                           : " is not a whole number of T-states");
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > kLimit) return quoted + " is too large";
  }
  value *= multiplier;
  if (value == 0) return quoted + ": a budget must be above 0";
  if (value > kLimit) return quoted + " is too large";
  return value;
}

// kvqrom keeps a frame rate to 4 decimals.
inline constexpr int kFrameRateDecimals = 4;

// Digits with at most one decimal point, above 0 and at most 60 (a frame a
// field at 60 Hz), with no more decimals than kvqrom keeps.
inline RateReading ReadFrameRate(std::string_view text) {
  const std::string quoted = QuotedValue(text);
  double value = 0;
  double scale = 0;  // 0 before the point, then 0.1, 0.01, ...
  bool digits = false;
  int decimals = 0;
  for (const char c : text) {
    if (c == '.' && scale == 0) {
      scale = 1;
      continue;
    }
    if (c < '0' || c > '9') return quoted + " is not a frame rate (a decimal number such as 12.5)";
    if (scale != 0 && ++decimals > kFrameRateDecimals) {
      return quoted + " has more than 4 decimals (kvqrom keeps 4)";
    }
    digits = true;
    if (scale == 0) {
      value = value * 10 + (c - '0');
    } else {
      scale /= 10;
      value += scale * (c - '0');
    }
    if (value > 1e6) return quoted + " is not a frame rate of an MSX (at most 60)";
  }
  if (!digits) return quoted + " is not a frame rate (a decimal number such as 12.5)";
  if (value <= 0) return quoted + ": a frame rate must be above 0";
  if (value > 60) return quoted + " is not a frame rate of an MSX (at most 60)";
  return value;
}

// A frame rate ReadFrameRate took, as a fraction in lowest terms: "12.5" is
// 25 / 2, the same sums kvqrom's schedule makes.
struct RateFraction {
  std::uint64_t numerator = 0;
  std::uint64_t denominator = 1;
};
inline RateFraction FrameRateFraction(std::string_view text) {
  RateFraction f;
  bool after_point = false;
  for (const char c : text) {
    if (c == '.') {
      after_point = true;
      continue;
    }
    f.numerator = f.numerator * 10 + static_cast<std::uint64_t>(c - '0');
    if (after_point) f.denominator *= 10;
  }
  const std::uint64_t g = std::gcd(f.numerator, f.denominator);
  if (g > 1) {
    f.numerator /= g;
    f.denominator /= g;
  }
  return f;
}

// kvqpack's budgets as its command line gave them (none: a plain run).
struct RateOptions {
  std::optional<RateFraction> fps;
  int hz = 50;
  std::optional<std::uint64_t> tstates;
  std::optional<std::uint64_t> bytes;
  std::optional<std::uint64_t> total_bytes;
  int frames = 0;        // of the sequence, counted for total_bytes
  int first_number = 0;  // the run's, to name frames in warnings
  std::string report;    // --report FILE.csv, or empty

  bool any_budget() const {
    return fps.has_value() || tstates.has_value() || bytes.has_value() || total_bytes.has_value();
  }
};

}  // namespace kvq
