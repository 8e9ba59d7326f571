// Bit I/O of the KVQ stream: bits fill each byte from bit 7 down, a field of
// n bits goes most significant bit first, and fields cross byte boundaries.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kvq {

// Bits go into a fixed buffer of `kCapacity` bytes: a whole frame's stream,
// or the fields of one tile, which are joined in scan order afterwards.
template <std::size_t kCapacity>
class BasicBitWriter {
 public:
  void Reset() {
    length_ = 0;
    accumulator_ = 0;
    bits_left_ = 8;
  }
  // Writes the low `width` bits of value, most significant first.
  void WriteBits(std::int32_t value, int width) {
    assert(width >= 0 && width <= 31);
    assert(bit_count() + static_cast<std::size_t>(width) <= kCapacity * 8);
    // As many of the highest bits left as the unfinished byte takes, at once.
    const auto bits = static_cast<std::uint32_t>(value);
    while (width > 0) {
      const int taken = std::min(width, bits_left_);
      width -= taken;
      bits_left_ -= taken;
      accumulator_ |=
          static_cast<std::int32_t>(((bits >> width) & ((1u << taken) - 1)) << bits_left_);
      if (bits_left_ == 0) {
        output_[length_++] = static_cast<std::uint8_t>(accumulator_);
        accumulator_ = 0;
        bits_left_ = 8;
      }
    }
  }
  void PadToByte() { WriteBits(0, bits_left_ & 7); }

  // Appends every bit another writer holds, a byte at a time: the bits still
  // waiting here (the top 8 - bits_left_ of the accumulator) stay in front.
  template <std::size_t kOther>
  void Append(const BasicBitWriter<kOther>& other) {
    assert(bit_count() + other.bit_count() <= kCapacity * 8);
    const int waiting = 8 - bits_left_;
    for (std::size_t i = 0; i < other.length(); ++i) {
      const std::int32_t b = other.byte(i);
      output_[length_++] = static_cast<std::uint8_t>(accumulator_ | (b >> waiting));
      accumulator_ = (b << bits_left_) & 0xFF;
    }
    const int tail = 8 - other.bits_left();
    if (tail > 0) WriteBits(other.partial() >> other.bits_left(), tail);
  }

  std::span<const std::uint8_t> output() const { return {output_.data(), length_}; }
  std::size_t length() const { return length_; }
  std::size_t bit_count() const { return length_ * 8 + static_cast<std::size_t>(8 - bits_left_); }
  std::uint8_t byte(std::size_t i) const { return output_[i]; }
  std::int32_t partial() const { return accumulator_; }  // bits of the unfinished byte, high first
  int bits_left() const { return bits_left_; }

 private:
  std::array<std::uint8_t, kCapacity> output_{};
  std::size_t length_ = 0;
  std::int32_t accumulator_ = 0;
  int bits_left_ = 8;
};

// Reads fields MSB first. Past the end of its span it reads zero bits, so no
// input can take it outside its buffer.
class BitReader {
 public:
  BitReader() = default;
  explicit BitReader(std::span<const std::uint8_t> input) : input_(input) {}

  std::uint32_t ReadBits(int n) {
    assert(n >= 0 && n <= 32);
    std::uint32_t result = 0;
    while (n > 0) {
      if (bits_left_ == 0) {
        current_ = index_ < input_.size() ? input_[index_] : 0;
        ++index_;
        bits_left_ = 8;
      }
      // As many bits as this byte still holds, at once.
      const int take = n < bits_left_ ? n : bits_left_;
      bits_left_ -= take;
      result = (result << take) | ((current_ >> bits_left_) & ((1u << take) - 1));
      n -= take;
    }
    return result;
  }
  // The next 8 * out.size() bits as whole bytes, as that many ReadBits(8)
  // would give them, one input byte per output byte whatever the alignment.
  void ReadBytes(std::span<std::uint8_t> out) {
    const int shift = 8 - bits_left_;
    for (std::uint8_t& byte : out) {
      const std::uint32_t next = index_ < input_.size() ? input_[index_] : 0;
      ++index_;
      byte = static_cast<std::uint8_t>((current_ << shift) | (next >> bits_left_));
      current_ = next;
    }
  }
  // Bytes taken so far (may exceed the input's size for a short stream).
  std::size_t bytes_consumed() const { return index_; }

 private:
  std::span<const std::uint8_t> input_;
  std::size_t index_ = 0;
  std::uint32_t current_ = 0;
  int bits_left_ = 0;
};

}  // namespace kvq
