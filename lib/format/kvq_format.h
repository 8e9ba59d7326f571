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
//
// Worked example, one whole frame of 105 bytes, as kvqpack writes it at
// tolerance 0 against the all-zero first reference (a test codes it and
// checks every byte and field below). The picture is black but for tile 0:
// Y = 20 everywhere, K = 3 in both groups, J = -6 in the right group, and in
// the left group J = -6 in rows 0..3 and -4 in rows 4..7 (frame_image.h
// shows its bytes). Positions are byte.bit, bit 7 first:
//   at       bits          field                       value
//   0.7      0             tile 0 unchanged            coded
//   0.6      0             chroma mode                 absolute
//   0.5-0.0  000011        K left start                C = 3
//   1.7      1             K left flat                 all 8 samples 3
//   1.6-1.1  111010        J left start                C = -6
//   1.0      0             J left flat                 no
//   2.7-2.6  11            J left selector             16-code
//   2.5-2.2  0000          J left StartState           0
//   2.1-6.6  1000 1000 1000 0101 1000 1000 1000        codes 8 8 8 5 8 8 8
//   6.5-6.0  000011        K right start               C = 3
//   7.7      1             K right flat
//   7.6-7.1  111010        J right start               C = -6
//   7.0      1             J right flat
//   8.7      0             luma mode                   absolute
//   8.6-8.2  10100         luma start                  Y = 20
//   8.1      1             luma flat                   all 64 samples 20
//   8.0      1             tile 1 unchanged
//   9 .. 103 11111111      tiles 2..761 unchanged
//   104      111111 00     tiles 762..767 unchanged, two zero bits fill the byte
// Bytes: 03 F4 C2 22 16 22 03 F5 53, 95 x FF, FC.
// The J left run starts at 2C + 128 = 116 (integer part) in state 0; code 8
// adds 0 and keeps state 0, code 5 adds 4 and goes to state 1, whose code 8
// adds 0 and goes back to 0 (step_table.h): samples 116 116 116 116 120 120 120
// 120, J = -6 -6 -6 -6 -4 -4 -4 -4 down the column, the picture exactly.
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
  // Only the first count_ are ever read: left unwritten until appended, so a
  // coder's lists (80 KB) cost no time or memory before they are used.
  std::array<Field, kCapacity> fields_;
  int count_ = 0;
  int cost_ = 0;
};

}  // namespace kvq
