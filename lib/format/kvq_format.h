// KVQ: one coded frame as a bit stream. No header, no length, no trailer.
//
// Bits fill each byte from bit 7 down; a field of n bits is written most
// significant bit first; fields cross byte boundaries freely. After the 768th
// tile, zero bits complete the last byte.
//
// Frame: 768 tiles, tile rows top to bottom, each row left to right.
//
// Tile:
//   +---------------+-------+------------------------------------------------+
//   | unchanged     | 1     | 1: copy the tile from the reference; tile ends |
//   | chroma mode   | 1     | 0 absolute, 1 differential                     |
//   | chroma run x4 |       | columns 0..3 (K left, J left, K right, J right)|
//   | luma mode     | 1     | 0 absolute, 1 differential                     |
//   | luma run      |       | 64 samples in serpentine order                 |
//   +---------------+-------+------------------------------------------------+
//
// Run (n = 7 following samples for chroma, 63 for luma):
//   +-------------+----------------+-----------------------------------------+
//   | start value | 6 / 7 / 5 / 6  | chroma abs / chroma diff / luma abs /   |
//   |             |                | luma diff (table below)                 |
//   | flat        | 1              | 1: all n samples equal the start; ends  |
//   | selector    | 1 or 2         | "0" 4-code, "10" 2-code, "11" 16-code   |
//   | StartState  | 4 / 5 / 4      | for 4-code / 2-code / 16-code           |
//   | codes       | n x 2 / 1 / 4  | one code per following sample           |
//   +-------------+----------------+-----------------------------------------+
//
// Start values (8.8; integer part r):
//   chroma abs  6 bits  C, 6-bit two's complement (high 3 bits first)  C*512 + 0x8000
//   chroma diff 7 bits  t = C - Cref + 64                              t*512
//   luma abs    5 bits  Y                                              Y*512 + 0x8000
//   luma diff   6 bits  v = Y - Yref + 32                              v*512 + 0x4000
//
// Decoding: samples 1..n are ReconstructRun(start, StartState, codes) or the
// start repeated; a sample with integer part r gives, through the write-back
// clamps, chroma clamp(r [+ 2*Cref], 64, 191) / 2 - 64 and luma
// clamp(r - 128 [+ 2*Yref], 0, 63) / 2. Chroma columns are written first.
//
// Example: a changed tile, uniform colour, every run flat in absolute mode
// costs 1 + 1 + 4 * (6 + 1) + 1 + (5 + 1) = 37 bits; a frame of unchanged
// tiles is 96 bytes of 0xFF.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

#include "format/bit_io.h"
#include "format/frame_image.h"
#include "format/quantizers.h"

namespace kvq {

inline constexpr int kChromaRunLength = 7;  // samples after the start value
inline constexpr int kLumaRunLength = 63;
inline constexpr int kChromaAbsoluteStartBits = 6;
inline constexpr int kChromaDifferentialStartBits = 7;
inline constexpr int kLumaAbsoluteStartBits = 5;
inline constexpr int kLumaDifferentialStartBits = 6;
inline constexpr std::size_t kStreamBufferSize = 0x10000;
inline constexpr std::size_t kMaxFrameStreamBytes = 41856;  // 436 bits x 768 tiles
inline constexpr std::size_t kUnchangedFrameBytes = 96;

enum class RunMode : std::uint8_t { kAbsolute, kDifferential };

// Start value (8.8) that a start field gives.
constexpr std::int32_t ChromaAbsoluteStart(int field) {
  return SignExtend6(field & 63) * 512 + 0x8000;
}
constexpr std::int32_t ChromaDifferentialStart(int field) { return (field & 127) * 512; }
constexpr std::int32_t LumaAbsoluteStart(int field) { return (field & 31) * 512 + 0x8000; }
constexpr std::int32_t LumaDifferentialStart(int field) { return (field & 63) * 512 + 0x4000; }

// The start field that gives a start value (of the form above).
constexpr int ChromaAbsoluteField(std::int32_t start) { return ((start - 0x8000) >> 9) & 63; }
constexpr int ChromaDifferentialField(std::int32_t start) { return (start >> 9) & 127; }
constexpr int LumaAbsoluteField(std::int32_t start) { return ((start - 0x8000) >> 9) & 31; }
constexpr int LumaDifferentialField(std::int32_t start) { return ((start - 0x4000) >> 9) & 63; }

using BitWriter = BasicBitWriter<kStreamBufferSize>;
inline constexpr std::size_t kMaxTileBits = 436;  // chroma and luma all 16-code, both modes written
inline constexpr std::size_t kMaxTileStreamBytes = (kMaxTileBits + 7) / 8;
using TileBitWriter = BasicBitWriter<kMaxTileStreamBytes>;

// The fields of one coding alternative, collected so alternatives can be
// compared on exact cost before one of them is written.
class FieldList {
 public:
  static constexpr int kCapacity = 1024;

  void Clear() {
    count_ = 0;
    cost_ = 0;
  }
  void Append(std::int32_t value, int width) {
    assert(count_ < kCapacity && width >= 1 && width <= 7);
    fields_[count_++] = Field{value, width};
    cost_ += width;
  }
  int cost() const { return cost_; }
  template <typename Writer>
  void WriteTo(Writer& writer) const {
    for (int i = 0; i < count_; ++i) writer.WriteBits(fields_[i].value, fields_[i].width);
  }

 private:
  struct Field {
    std::int32_t value;
    int width;
  };
  std::array<Field, kCapacity> fields_{};
  int count_ = 0;
  int cost_ = 0;
};

}  // namespace kvq
