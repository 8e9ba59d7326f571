// ZRT: one coded frame laid out for a reader that takes it flag by flag and
// byte by byte. No header, no length, no trailer. It carries exactly the fields
// of the frame's KVQ stream, with the same values and widths, in the same order;
// only the layout differs.
//
// Two kinds of byte, interleaved:
//   flag byte  up to 8 flag bits, the first in bit 7; a field of n bits goes
//              most significant bit first and may continue in the next flag
//              byte. Unused low bits (only in the last flag byte) are 0.
//   code bytes the code slots of one run, first slot in the top bits.
//
// Placement rule (writer and reader share it, through ONE byte position):
//   - a flag byte takes the next free position when its first bit is written;
//   - a run's code bytes take the next free positions when its codes are done;
//   - so a flag byte is often followed by code bytes before its remaining
//     bits are used, and those later flag bits still go into it.
//
// Frame: 768 tiles, tile rows top to bottom, each row left to right.
//
// Tile (F = flag bits, B = code bytes):
//   +---------------+------+----------------------------------------------+
//   | unchanged     | F 1  | 1: copy from the reference; the tile ends    |
//   | chroma mode   | F 1  | 0 absolute, 1 differential                   |
//   | chroma run x4 |      | columns 0..3, 8 samples each (8 slots)       |
//   | luma mode     | F 1  | 0 absolute, 1 differential                   |
//   | luma run      |      | 64 samples in serpentine order (64 slots)    |
//   +---------------+------+----------------------------------------------+
//
// Run, in stream order:
//   +-------------------+------------------+--------------------------------+
//   | start value       | F 6 / 7 / 5 / 6  | chroma abs / chroma diff /     |
//   |                   |                  | luma abs / luma diff           |
//   | flat              | F 1              | 1: every sample = start; ends  |
//   | selector bit 1    | F 1              | 0: 4-code quantizer            |
//   | selector bit 2    | F 1 (if bit 1=1) | 1: 16-code, 0: 2-code          |
//   | StartState high   | F 4 / 2 / 0      | 2-code / 4-code / 16-code      |
//   | code bytes        | B 1 / 2 / 4      | chroma (x8 for luma: 8/16/32)  |
//   +-------------------+------------------+--------------------------------+
//   All flag bits of a run come before its code bytes: a flag byte that runs
//   out inside them puts the new flag byte in front of the code bytes; one
//   filled exactly by the run's last flag bit puts the next one behind them.
//
// Code slots (codes of samples 1..n in slots 0..n-1; the last slot, 7 or 63,
// holds the low part of the StartState):
//   quantizer  width  slot e lies in                    last slot   StartState
//   2-code     1      byte e/8, bit 7 - e%8             state & 1   high*2 + last
//   4-code     2      byte e/4, bits 7-2k..6-2k, k=e%4  state & 3   high*4 + last
//   16-code    4      byte e/2, high nibble if e even   state       last
//
// Start values (integer part of the 8.8 start value, kept by the decoder as a byte):
//   chroma diff 7 bits t          2t
//   chroma abs  6 bits s (signed) 2s + 128
//   luma diff   6 bits v          2v + 64
//   luma abs    5 bits Y          2Y + 128
//
// Worked example, the first tile of a frame: changed, differential chroma, all
// starts t = 64; run 0 16-code StartState 5 codes 1..7; run 1 2-code
// StartState 19 codes 1 0 1 1 0 0 1; run 2 flat; run 3 4-code StartState 9
// codes 0 1 2 3 3 2 1; luma absolute Y = 17, flat.
//   pos   byte         holds
//   0     60 F         unchanged 0, mode 1, run 0 start 100000..
//   1     38 F         ..0, flat 0, sel 11 | later: run 1 start 1000..
//   2-5   12 34 56 75  run 0 codes 1..7, last slot 5
//   6     0A F         ..000, flat 0, sel 10, state high 10..
//   7     60 F         ..01, run 2 start 100000..
//   8     B3           run 1 codes, last bit 19 & 1 = 1
//   9     60 F         ..0, flat 1, run 3 start 100000..
//   10    12 F         ..0, flat 0, sel 0, state high 10, luma mode 0, start 10..
//   11-12 1B E5        run 3 codes, last slot 9 & 3 = 1
//   13    30 F         ..001, flat 1; bits 3..0 wait for the next tile
// The same tile is 14 bytes in KVQ too: a ZRT frame is as long as its KVQ file.
//
// Worked example, the whole frame of kvq_format.h's example (105 bytes, as its
// KVQ; a test transcodes that KVQ and decodes the result). J left's StartState
// (16-code, 4 bits) has no flag bits, only the last code slot:
//   pos   byte         holds
//   0     03 F         unchanged 0, chroma mode 0, K left start 000011
//   1     F4 F         K left flat 1, J left start 111010, J left flat 0
//   2     C3 F         J left selector 11 | later: K right start 000011
//   3-6   88 85 88 80  J left code slots 8 8 8 5 8 8 8, last slot 0 (StartState 0)
//   7     F5 F         K right flat 1 (byte 2 is full), J right start 111010, flat 1
//   8     53 F         luma mode 0, start 10100, flat 1, tile 1 unchanged 1
//   9-104 FF .. FC F   tiles 2..767 unchanged, as in the KVQ
// Only bytes 2..6 differ from the KVQ: the codes wait for the run's last flag
// bit and the flag bits after them fill byte 2 first.
//
// A frame of unchanged tiles is 96 flag bytes of 0xFF; the largest frame
// (52 flag bits and 48 code bytes per tile) is 41856 bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

#include "format/kvq_format.h"
#include "format/quantizers.h"

namespace kvq {

namespace zrt {

inline constexpr int kChromaSlots = kChromaRunLength + 1;
inline constexpr int kLumaSlots = kLumaRunLength + 1;
inline constexpr std::size_t kOutputSize = 54279;  // one FrameImage; far above the largest frame
inline constexpr std::size_t kMaxFrameBytes = kMaxFrameStreamBytes;
inline constexpr std::size_t kUnchangedFrameBytes = kvq::kUnchangedFrameBytes;

// How one quantizer's run is split between flag bits and code bytes: a code
// slot per sample, the StartState's low code_bits in the last slot and its
// high bits among the flags.
constexpr int StateFlagBits(const QuantizerFormat& q) { return q.state_bits - q.code_bits; }
constexpr int CodeBytes(const QuantizerFormat& q, int slots) { return slots * q.code_bits / 8; }
constexpr std::uint32_t StateFlags(const QuantizerFormat& q, std::uint32_t start_state) {
  return start_state >> q.code_bits;
}
constexpr std::uint8_t StateSlot(const QuantizerFormat& q, std::uint32_t start_state) {
  return static_cast<std::uint8_t>(start_state & ((1u << q.code_bits) - 1));
}
// The StartState rebuilt from its flag bits and the last code slot.
constexpr int StartState(const QuantizerFormat& q, int high, int last_slot) {
  return (high << q.code_bits) + last_slot;
}

// The integer part of a run's start value, all that the 8-bit reader keeps.
constexpr std::uint8_t StartByte(std::int32_t start) {
  return static_cast<std::uint8_t>(start >> 8);
}

static_assert(StateFlagBits(k2CodeQuantizer) == 4 && StateFlagBits(k4CodeQuantizer) == 2 &&
              StateFlagBits(k16CodeQuantizer) == 0);
static_assert(kMaxFrameBytes <= kOutputSize);

// Code slots of `kWidth` bits (1, 2 or 4), the first slot in the top bits of
// the first byte: slots.size() slots in slots.size() * kWidth / 8 bytes.
// Packing adds into the bytes, which must be zero.
template <int kWidth>
inline void PackSlotsOf(std::span<const std::uint8_t> slots, std::uint8_t* code_bytes) {
  constexpr int kPerByte = 8 / kWidth;
  constexpr unsigned kMask = (1u << kWidth) - 1;
  for (std::size_t e = 0; e < slots.size(); ++e) {
    const int shift = kWidth * (kPerByte - 1 - static_cast<int>(e % kPerByte));
    code_bytes[e / kPerByte] |= static_cast<std::uint8_t>((slots[e] & kMask) << shift);
  }
}

// The same layout read back slot by slot, kept beside the packing so that
// the two directions stay one layout.
template <int kWidth>
inline void UnpackSlotsOf(std::span<const std::uint8_t> code_bytes, std::span<std::uint8_t> slots) {
  constexpr int kPerByte = 8 / kWidth;
  constexpr unsigned kMask = (1u << kWidth) - 1;
  for (std::size_t e = 0; e < slots.size(); ++e) {
    const int shift = kWidth * (kPerByte - 1 - static_cast<int>(e % kPerByte));
    slots[e] = static_cast<std::uint8_t>((code_bytes[e / kPerByte] >> shift) & kMask);
  }
}

// The same for a width known only at run time; the width known at compile
// time turns the divisions into shifts.
inline void PackSlots(std::span<const std::uint8_t> slots, int width, std::uint8_t* code_bytes) {
  switch (width) {
    case 1:
      return PackSlotsOf<1>(slots, code_bytes);
    case 2:
      return PackSlotsOf<2>(slots, code_bytes);
    default:
      return PackSlotsOf<4>(slots, code_bytes);
  }
}

inline void UnpackSlots(std::span<const std::uint8_t> code_bytes, int width,
                        std::span<std::uint8_t> slots) {
  switch (width) {
    case 1:
      return UnpackSlotsOf<1>(code_bytes, slots);
    case 2:
      return UnpackSlotsOf<2>(code_bytes, slots);
    default:
      return UnpackSlotsOf<4>(code_bytes, slots);
  }
}

}  // namespace zrt

// Builds one frame's ZRT stream in a fixed buffer.
class ZrtWriter {
 public:
  // Clears the whole output: code bytes are formed by adding into zeros.
  void Reset() {
    output_.fill(0);
    position_ = 0;
    flag_index_ = 0;
    flag_bits_left_ = 0;
    flag_value_ = 0;
  }

  // Writes the low `count` bits of value, most significant first, as flag bits.
  void PutFlags(std::uint32_t value, int count) {
    assert(count >= 0 && count <= 32);
    while (count > 0) {
      if (flag_bits_left_ == 0) {
        flag_index_ = position_++;
        flag_value_ = 0;
        flag_bits_left_ = 8;
      }
      // As many bits as the flag byte still has room for, at once.
      const int take = count < flag_bits_left_ ? count : flag_bits_left_;
      count -= take;
      flag_bits_left_ -= take;
      flag_value_ |= ((value >> count) & ((1u << take) - 1)) << flag_bits_left_;
      // Rewritten every time so the byte always holds what was collected.
      output_[flag_index_] = static_cast<std::uint8_t>(flag_value_);
    }
  }

  // Appends one run's code bytes; `slots` holds 8 or 64 slot values of `width`
  // (1, 2 or 4) bits.
  void PutCodes(std::span<const std::uint8_t> slots, int width) {
    assert(width == 1 || width == 2 || width == 4);
    assert(slots.size() * static_cast<std::size_t>(width) % 8 == 0);
    assert(position_ + slots.size() * static_cast<std::size_t>(width) / 8 <= zrt::kOutputSize);
    zrt::PackSlots(slots, width, output_.data() + position_);
    position_ += slots.size() * width / 8;
  }

  // Appends code bytes already packed as PutCodes packs them.
  void PutCodeBytes(std::span<const std::uint8_t> bytes) {
    assert(position_ + bytes.size() <= zrt::kOutputSize);
    std::copy(bytes.begin(), bytes.end(), output_.begin() + static_cast<std::ptrdiff_t>(position_));
    position_ += bytes.size();
  }

  std::size_t Length() const { return position_; }
  std::span<const std::uint8_t> output() const { return {output_.data(), position_}; }

 private:
  std::array<std::uint8_t, zrt::kOutputSize> output_{};
  std::size_t position_ = 0;
  std::size_t flag_index_ = 0;
  int flag_bits_left_ = 0;
  std::uint32_t flag_value_ = 0;
};

// Reads a ZRT stream through one position shared by flag bytes and code
// bytes. Past the end of its span it reads zero bytes, so no input can take it
// outside its buffer.
class ZrtReader {
 public:
  ZrtReader() = default;
  explicit ZrtReader(std::span<const std::uint8_t> stream) : stream_(stream) {}

  // The next `count` flag bits (0..8) as an unsigned number, first bit highest.
  std::uint32_t ReadFlags(int count) {
    assert(count >= 0 && count <= 8);
    if (count <= flag_bits_left_) {  // all within the current flag byte
      flag_bits_left_ -= count;
      return (flag_byte_ >> flag_bits_left_) & ((1u << count) - 1);
    }
    // The rest of this flag byte, then the top of the next one.
    const int rest = count - flag_bits_left_;
    std::uint32_t result = flag_byte_ & ((1u << flag_bits_left_) - 1);
    flag_byte_ = ByteAt(position_++);
    flag_bits_left_ = 8 - rest;
    result = (result << rest) | (flag_byte_ >> flag_bits_left_);
    return result;
  }

  // Takes the next destination.size() bytes as code bytes; the current flag
  // byte is left as it is.
  void ReadCodeBytes(std::span<std::uint8_t> destination) {
    if (position_ + destination.size() <= stream_.size()) {
      std::copy_n(stream_.begin() + static_cast<std::ptrdiff_t>(position_), destination.size(),
                  destination.begin());
      position_ += destination.size();
      return;
    }
    for (std::uint8_t& byte : destination) byte = ByteAt(position_++);
  }

  // Bytes taken so far (may exceed the stream's size for a short stream).
  std::size_t position() const { return position_; }

 private:
  std::uint8_t ByteAt(std::size_t index) const {
    return index < stream_.size() ? stream_[index] : 0;
  }

  std::span<const std::uint8_t> stream_;
  std::size_t position_ = 0;
  std::uint32_t flag_byte_ = 0;
  int flag_bits_left_ = 0;
};

}  // namespace kvq
