// The three step tables in the byte form an 8-bit decoder walks: an 8-bit
// running value, a wrapping byte addition and two byte lookups per sample.
//
// Entry (state s, code c) lies at s * N + c, N = 2, 4 or 16 codes.
//   delta byte  the step's integer delta modulo 256 (-1 is 255)
//   next byte   the next state times N, i.e. directly the next state's index
//               base, so no multiplication is needed per sample
//
// The bytes are the quantizer's step tables written out once; a test checks
// them against those tables entry by entry. They are data here so that the
// decoder carries no table builder.
//
// Worked example, the 16-code J left run of kvq_format.h's example as an 8-bit
// reader walks it (a test takes the same steps): start byte 116, index base
// StartState * 16 = 0, code slots 8 8 8 5 8 8 8:
//   index 0 + 8 = 8    delta 0  value 116  next 0
//   index 0 + 8 = 8    delta 0  value 116  next 0
//   index 0 + 8 = 8    delta 0  value 116  next 0
//   index 0 + 5 = 5    delta 4  value 120  next 16 (state 1)
//   index 16 + 8 = 24  delta 0  value 120  next 0
//   index 0 + 8 = 8    delta 0  value 120  next 0   (twice)
// A chroma sample byte v is K or J = v / 2 - 64: 116 is -6, 120 is -4.
//
// First rows, for checking by eye:
//   2-code   state 0  delta 0 1  next 4 0       state 1  delta 0 2  next 0 6
//   4-code   state 0  delta 0 1 0 255  next 0 4 0 4
//   16-code  state 0  delta 5 1 2 3 4 4 5 8 0 255 254 253 252 252 251 248
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "format/quantizers.h"

namespace kvq {

namespace byte_tables {

// One state (or four) per line, columns aligned.
// clang-format off
inline constexpr std::array<std::uint8_t, 64> kDelta2{
      0,   1,   0,   2, 254,   2, 255,   4,  // states 0-3
    252,   3, 254,   7, 250,   4, 253,   8,  // states 4-7
    247,   5, 251,  11, 245,   6, 250,  14,  // states 8-11
    242,   8, 249,  17, 238,   9, 247,  21,  // states 12-15
    234,  11, 244,  25, 229,  14, 241,  31,  // states 16-19
    222,  17, 238,  39, 214,  21, 233,  48,  // states 20-23
    204,  26, 228,  59, 192,  33, 221,  72,  // states 24-27
    177,  40, 213,  89, 158,  49, 202, 110,  // states 28-31
};
inline constexpr std::array<std::uint8_t, 64> kNext2{
      4,   0,   0,   6,   8,   2,   4,  10,  // states 0-3
     12,   6,   8,  14,  16,  10,  12,  18,  // states 4-7
     20,  14,  16,  22,  24,  18,  20,  26,  // states 8-11
     28,  22,  24,  30,  32,  26,  28,  34,  // states 12-15
     36,  30,  32,  38,  40,  34,  36,  42,  // states 16-19
     44,  38,  40,  46,  48,  42,  44,  50,  // states 20-23
     52,  46,  48,  54,  56,  50,  52,  58,  // states 24-27
     60,  54,  56,  62,  62,  58,  60,  62,  // states 28-31
};
inline constexpr std::array<std::uint8_t, 64> kDelta4{
      0,   1,   0, 255,  // state 0
      1,   2, 255, 254,  // state 1
      1,   3, 255, 253,  // state 2
      1,   4, 255, 252,  // state 3
      2,   5, 254, 251,  // state 4
      2,   7, 254, 249,  // state 5
      3,   9, 253, 247,  // state 6
      4,  11, 252, 245,  // state 7
      5,  14, 251, 242,  // state 8
      6,  18, 250, 238,  // state 9
      7,  22, 249, 234,  // state 10
      9,  28, 247, 228,  // state 11
     12,  36, 244, 220,  // state 12
     15,  46, 241, 210,  // state 13
     19,  58, 237, 198,  // state 14
     25,  74, 231, 182,  // state 15
};
inline constexpr std::array<std::uint8_t, 64> kNext4{
      0,   4,   0,   4,  // state 0
      0,   8,   0,   8,  // state 1
      4,  12,   4,  12,  // state 2
      8,  16,   8,  16,  // state 3
     12,  20,  12,  20,  // state 4
     16,  24,  16,  24,  // state 5
     20,  28,  20,  28,  // state 6
     24,  32,  24,  32,  // state 7
     28,  36,  28,  36,  // state 8
     32,  40,  32,  40,  // state 9
     36,  44,  36,  44,  // state 10
     40,  48,  40,  48,  // state 11
     44,  52,  44,  52,  // state 12
     48,  56,  48,  56,  // state 13
     52,  60,  52,  60,  // state 14
     56,  60,  56,  60,  // state 15
};
inline constexpr std::array<std::uint8_t, 256> kDelta16{
      5,   1,   2,   3,   4,   4,   5,   8,   0, 255, 254, 253, 252, 252, 251, 248,  // state 0
      4,   1,   2,   3,   4,   5,   7,  11,   0, 255, 254, 253, 252, 251, 249, 245,  // state 1
      1,   2,   3,   4,   5,   6,   8,  13, 255, 254, 253, 252, 251, 250, 248, 243,  // state 2
      1,   2,   3,   5,   6,   8,  10,  15, 255, 254, 253, 251, 250, 248, 246, 241,  // state 3
      1,   2,   4,   5,   7,   9,  11,  18, 255, 254, 252, 251, 249, 247, 245, 238,  // state 4
      1,   3,   4,   6,   9,  11,  14,  21, 255, 253, 252, 250, 247, 245, 242, 235,  // state 5
      1,   3,   5,   8,  10,  13,  16,  26, 255, 253, 251, 248, 246, 243, 240, 230,  // state 6
      1,   4,   6,   9,  12,  15,  19,  30, 255, 252, 250, 247, 244, 241, 237, 226,  // state 7
      1,   4,   7,  11,  14,  18,  23,  36, 255, 252, 249, 245, 242, 238, 233, 220,  // state 8
      2,   5,   9,  13,  17,  22,  27,  43, 254, 251, 247, 243, 239, 234, 229, 213,  // state 9
      2,   6,  10,  15,  20,  26,  32,  51, 254, 250, 246, 241, 236, 230, 224, 205,  // state 10
      2,   7,  12,  18,  24,  30,  38,  61, 254, 249, 244, 238, 232, 226, 218, 195,  // state 11
      3,   9,  14,  22,  29,  36,  46,  73, 253, 247, 242, 234, 227, 220, 210, 183,  // state 12
      3,  10,  17,  26,  34,  43,  54,  86, 253, 246, 239, 230, 222, 213, 202, 170,  // state 13
      4,  12,  20,  31,  41,  51,  65, 103, 252, 244, 236, 225, 215, 205, 191, 153,  // state 14
      5,  15,  24,  36,  49,  61,  77, 122, 251, 241, 232, 220, 207, 195, 179, 134,  // state 15
};
inline constexpr std::array<std::uint8_t, 256> kNext16{
      0,   0,   0,   0,   0,  16,  32,  48,   0,   0,   0,   0,   0,  16,  32,  48,  // state 0
      0,   0,   0,   0,  16,  32,  48,  64,   0,   0,   0,   0,  16,  32,  48,  64,  // state 1
     16,  16,  16,  16,  32,  48,  64,  80,  16,  16,  16,  16,  32,  48,  64,  80,  // state 2
     32,  32,  32,  32,  48,  64,  80,  96,  32,  32,  32,  32,  48,  64,  80,  96,  // state 3
     48,  48,  48,  48,  64,  80,  96, 112,  48,  48,  48,  48,  64,  80,  96, 112,  // state 4
     64,  64,  64,  64,  80,  96, 112, 128,  64,  64,  64,  64,  80,  96, 112, 128,  // state 5
     80,  80,  80,  80,  96, 112, 128, 144,  80,  80,  80,  80,  96, 112, 128, 144,  // state 6
     96,  96,  96,  96, 112, 128, 144, 160,  96,  96,  96,  96, 112, 128, 144, 160,  // state 7
    112, 112, 112, 112, 128, 144, 160, 176, 112, 112, 112, 112, 128, 144, 160, 176,  // state 8
    128, 128, 128, 128, 144, 160, 176, 192, 128, 128, 128, 128, 144, 160, 176, 192,  // state 9
    144, 144, 144, 144, 160, 176, 192, 208, 144, 144, 144, 144, 160, 176, 192, 208,  // state 10
    160, 160, 160, 160, 176, 192, 208, 224, 160, 160, 160, 160, 176, 192, 208, 224,  // state 11
    176, 176, 176, 176, 192, 208, 224, 240, 176, 176, 176, 176, 192, 208, 224, 240,  // state 12
    192, 192, 192, 192, 208, 224, 240, 240, 192, 192, 192, 192, 208, 224, 240, 240,  // state 13
    208, 208, 208, 208, 224, 240, 240, 240, 208, 208, 208, 208, 224, 240, 240, 240,  // state 14
    224, 224, 224, 224, 240, 240, 240, 240, 224, 224, 224, 224, 240, 240, 240, 240,  // state 15
};
// clang-format on

}  // namespace byte_tables

struct ByteTable {
  int codes;   // N
  int states;  // S
  std::span<const std::uint8_t> delta;
  std::span<const std::uint8_t> next;
};

constexpr ByteTable MakeByteTable(const QuantizerFormat& q, std::span<const std::uint8_t> delta,
                                  std::span<const std::uint8_t> next) {
  return ByteTable{q.codes, q.States(), delta, next};
}

inline constexpr ByteTable kByteTable2 =
    MakeByteTable(k2CodeQuantizer, byte_tables::kDelta2, byte_tables::kNext2);
inline constexpr ByteTable kByteTable4 =
    MakeByteTable(k4CodeQuantizer, byte_tables::kDelta4, byte_tables::kNext4);
inline constexpr ByteTable kByteTable16 =
    MakeByteTable(k16CodeQuantizer, byte_tables::kDelta16, byte_tables::kNext16);

constexpr const ByteTable& ByteTableOf(QuantizerKind kind) {
  return kind == QuantizerKind::k2Code   ? kByteTable2
         : kind == QuantizerKind::k4Code ? kByteTable4
                                         : kByteTable16;
}

// Every StartState the stream can name is a row of the tables.
constexpr bool CoversEveryState(const ByteTable& table) {
  const auto entries = static_cast<std::size_t>(table.codes * table.states);
  return table.delta.size() == entries && table.next.size() == entries;
}
static_assert(CoversEveryState(kByteTable2) && CoversEveryState(kByteTable4) &&
              CoversEveryState(kByteTable16));

}  // namespace kvq
