// How the harnesses cut one fuzzer input into several frames: a run of
// records, each a 2-byte little-endian length and that many bytes; the last
// record takes whatever is left if it is shorter than its length says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kvq::fuzz {

// Streams per input: enough for what one frame leaves to the next to matter
// (a reference built on a reference), few enough to keep the harness fast.
inline constexpr int kMaxRecords = 4;

class Records {
 public:
  explicit Records(std::span<const std::uint8_t> input) : rest_(input) {}

  // The next record, or false when the input is used up.
  bool Next(std::span<const std::uint8_t>& record) {
    if (rest_.size() < 2 || taken_ == kMaxRecords) return false;
    const std::size_t length = rest_[0] | std::size_t{rest_[1]} << 8;
    rest_ = rest_.subspan(2);
    record = rest_.first(length < rest_.size() ? length : rest_.size());
    rest_ = rest_.subspan(record.size());
    ++taken_;
    return true;
  }

 private:
  std::span<const std::uint8_t> rest_;
  int taken_ = 0;
};

// A failed check: crash so that libFuzzer keeps the input.
[[noreturn]] inline void Fail() { __builtin_trap(); }
inline void Check(bool holds) {
  if (!holds) Fail();
}

}  // namespace kvq::fuzz
