#include "format/kvq_format.h"

#include <gtest/gtest.h>

#include <vector>

#include "format/zrt_format.h"

namespace kvq {
namespace {

// Each start field gives a start value, and that value gives back its field.
TEST(StartValues, EveryFieldComesBackFromItsStartValue) {
  struct Case {
    const char* what;
    int bits;
    std::int32_t (*start)(int);
    int (*field)(std::int32_t);
  };
  const Case cases[] = {
      {"chroma absolute", kChromaAbsoluteStartBits, ChromaAbsoluteStart, ChromaAbsoluteField},
      {"chroma differential", kChromaDifferentialStartBits, ChromaDifferentialStart,
       ChromaDifferentialField},
      {"luma absolute", kLumaAbsoluteStartBits, LumaAbsoluteStart, LumaAbsoluteField},
      {"luma differential", kLumaDifferentialStartBits, LumaDifferentialStart,
       LumaDifferentialField},
  };
  for (const Case& c : cases) {
    for (int field = 0; field < 1 << c.bits; ++field) {
      const std::int32_t start = c.start(field);
      EXPECT_EQ(start & 0xFF, 0) << c.what << " " << field;
      EXPECT_EQ(c.field(start), field) << c.what << " " << field;
      // The 8-bit reader keeps the integer part, which never wraps here.
      EXPECT_EQ(zrt::StartByte(start), start >> 8) << c.what << " " << field;
    }
  }
}

TEST(StartValues, Examples) {
  // Chroma -1 is the 6-bit field 111111 and the integer part 2 * -1 + 128.
  EXPECT_EQ(ChromaAbsoluteStart(0b111111), 0x7E00);
  EXPECT_EQ(ChromaAbsoluteField(0x7E00), 0b111111);
  EXPECT_EQ(ChromaAbsoluteStart(32), 0x4000);  // -32, the lowest
  EXPECT_EQ(ChromaAbsoluteStart(31), 0xBE00);
  // No change against the reference: t = 64 and v = 32.
  EXPECT_EQ(ChromaDifferentialStart(64), 0x8000);
  EXPECT_EQ(LumaDifferentialStart(32), 0x8000);
  EXPECT_EQ(LumaAbsoluteStart(17), 17 * 512 + 0x8000);
  EXPECT_EQ(zrt::StartByte(LumaAbsoluteStart(17)), 2 * 17 + 128);
}

// Whole bytes at every bit alignment, running past the end of the input
// (read as zeros), as eight-bit fields would give them.
TEST(BitReader, ReadBytesEqualsEightBitFieldsAtEveryAlignment) {
  const std::vector<std::uint8_t> input{0xA5, 0x3C, 0xF0, 0x0F, 0x81};
  for (int skip = 0; skip < 8; ++skip) {
    BitReader bytes(input), fields(input);
    bytes.ReadBits(skip);
    fields.ReadBits(skip);
    std::vector<std::uint8_t> got(6), want(6);
    bytes.ReadBytes(got);
    for (auto& byte : want) byte = static_cast<std::uint8_t>(fields.ReadBits(8));
    EXPECT_EQ(got, want) << "after " << skip << " bits";
    EXPECT_EQ(bytes.bytes_consumed(), fields.bytes_consumed()) << "after " << skip << " bits";
    EXPECT_EQ(bytes.ReadBits(3), fields.ReadBits(3)) << "after " << skip << " bits";
  }
}

}  // namespace
}  // namespace kvq
