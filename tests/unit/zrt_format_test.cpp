#include "format/zrt_format.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kvq {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Output(const ZrtWriter& writer) {
  return Bytes(writer.output().begin(), writer.output().end());
}

Bytes CodeBytes(ZrtReader& reader, std::size_t count) {
  Bytes bytes(count, 0xEE);
  reader.ReadCodeBytes(bytes);
  return bytes;
}

// Chroma slots that pack to the bytes in the comment.
const Bytes kSlots2Code{1, 0, 1, 0, 0, 1, 0, 1};    // A5
const Bytes kSlots4Code{0, 1, 2, 3, 3, 2, 1, 0};    // 1B E4
const Bytes kSlots16Code{1, 2, 3, 4, 5, 6, 7, 15};  // 12 34 56 7F

// The first tile of a frame: changed, differential chroma with all starts
// t = 64 (1000000); run 0 16-code StartState 5, run 1 2-code StartState 19,
// run 2 flat, run 3 4-code StartState 9; luma absolute Y = 17, flat.
const Bytes kWorkedExample{0x60, 0x38, 0x12, 0x34, 0x56, 0x75, 0x0A,
                           0x60, 0xB3, 0x60, 0x12, 0x1B, 0xE5, 0x30};

TEST(ZrtWriter, WorkedExampleTile) {
  auto writer = std::make_unique<ZrtWriter>();
  writer->Reset();
  writer->PutFlags(0, 1);  // changed
  writer->PutFlags(1, 1);  // chroma differential
  // Run 0: start, not flat, selector 11, no StartState flag bits.
  writer->PutFlags(64, 7);
  writer->PutFlags(0, 1);
  writer->PutFlags(0b11, 2);
  writer->PutCodes(Bytes{1, 2, 3, 4, 5, 6, 7, 5}, 4);
  // Run 1: selector 10, StartState 19 = 1001 | 1.
  writer->PutFlags(64, 7);
  writer->PutFlags(0, 1);
  writer->PutFlags(0b10, 2);
  writer->PutFlags(19 >> 1, 4);
  writer->PutCodes(Bytes{1, 0, 1, 1, 0, 0, 1, 19 & 1}, 1);
  // Run 2: flat.
  writer->PutFlags(64, 7);
  writer->PutFlags(1, 1);
  // Run 3: selector 0, StartState 9 = 10 | 01.
  writer->PutFlags(64, 7);
  writer->PutFlags(0, 1);
  writer->PutFlags(0, 1);
  writer->PutFlags(9 >> 2, 2);
  writer->PutCodes(Bytes{0, 1, 2, 3, 3, 2, 1, 9 & 3}, 2);
  // Luma: absolute, Y = 17, flat.
  writer->PutFlags(0, 1);
  writer->PutFlags(17, 5);
  writer->PutFlags(1, 1);

  EXPECT_EQ(writer->Length(), 14u);
  EXPECT_EQ(Output(*writer), kWorkedExample);
}

TEST(ZrtReader, WorkedExampleReadsBackThroughOnePosition) {
  ZrtReader reader(kWorkedExample);
  EXPECT_EQ(reader.ReadFlags(1), 0u);
  EXPECT_EQ(reader.ReadFlags(1), 1u);

  EXPECT_EQ(reader.ReadFlags(7), 64u);
  EXPECT_EQ(reader.ReadFlags(1), 0u);
  EXPECT_EQ(reader.ReadFlags(2), 0b11u);
  EXPECT_EQ(reader.position(), 2u) << "two flag bytes taken before run 0's codes";
  EXPECT_EQ(CodeBytes(reader, 4), (Bytes{0x12, 0x34, 0x56, 0x75}));

  EXPECT_EQ(reader.ReadFlags(7), 64u);  // 4 bits from flag byte 1, 3 from flag byte 6
  EXPECT_EQ(reader.position(), 7u);
  EXPECT_EQ(reader.ReadFlags(1), 0u);
  EXPECT_EQ(reader.ReadFlags(2), 0b10u);
  EXPECT_EQ(reader.ReadFlags(4), 19u >> 1);  // runs out of flag byte 6 into byte 7
  EXPECT_EQ(reader.position(), 8u);
  EXPECT_EQ(CodeBytes(reader, 1), (Bytes{0xB3}));

  EXPECT_EQ(reader.ReadFlags(7), 64u);
  EXPECT_EQ(reader.ReadFlags(1), 1u);

  EXPECT_EQ(reader.ReadFlags(7), 64u);
  EXPECT_EQ(reader.ReadFlags(1), 0u);
  EXPECT_EQ(reader.ReadFlags(1), 0u);
  EXPECT_EQ(reader.ReadFlags(2), 9u >> 2);
  EXPECT_EQ(reader.position(), 11u);
  EXPECT_EQ(CodeBytes(reader, 2), (Bytes{0x1B, 0xE5}));

  EXPECT_EQ(reader.ReadFlags(1), 0u);
  EXPECT_EQ(reader.ReadFlags(5), 17u);
  EXPECT_EQ(reader.ReadFlags(1), 1u);
  EXPECT_EQ(reader.position(), 14u);
}

// A run's last flag bits, its code bytes and one flag bit of the next field.
struct PlacementCase {
  const char* what;
  int prefix_bits;  // zero flag bits before the StartState high bits
  int high_bits;    // all ones
  int width;
  const Bytes* slots;
  Bytes stream;
};

TEST(ZrtWriter, FlagBytePlacementAroundCodeBytes) {
  const PlacementCase cases[] = {
      // Runs out inside the high bits: the new flag byte lies before the codes
      // and the next field's bit still goes into it.
      {"2-code, 2 of 4 high bits left over", 6, 4, 1, &kSlots2Code, {0x03, 0xE0, 0xA5}},
      {"4-code, 1 of 2 high bits left over", 7, 2, 2, &kSlots4Code, {0x01, 0xC0, 0x1B, 0xE4}},
      // Filled exactly by the run's last flag bit: the next flag byte comes
      // after the run's code bytes.
      {"2-code, filled exactly", 4, 4, 1, &kSlots2Code, {0x0F, 0xA5, 0x80}},
      {"4-code, filled exactly", 6, 2, 2, &kSlots4Code, {0x03, 0x1B, 0xE4, 0x80}},
      {"16-code, filled by the selector",
       8,
       0,
       4,
       &kSlots16Code,
       {0x00, 0x12, 0x34, 0x56, 0x7F, 0x80}},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto writer = std::make_unique<ZrtWriter>();
    writer->Reset();
    writer->PutFlags(0, c.prefix_bits);
    if (c.high_bits > 0) writer->PutFlags((1u << c.high_bits) - 1, c.high_bits);
    writer->PutCodes(*c.slots, c.width);
    writer->PutFlags(1, 1);
    EXPECT_EQ(Output(*writer), c.stream);

    // The reader takes the same bytes in the same order.
    ZrtReader reader(c.stream);
    EXPECT_EQ(reader.ReadFlags(c.prefix_bits), 0u);
    EXPECT_EQ(reader.ReadFlags(c.high_bits), (1u << c.high_bits) - 1);
    const std::size_t code_bytes = c.slots->size() * static_cast<std::size_t>(c.width) / 8;
    const std::size_t code_start = reader.position();
    EXPECT_EQ(CodeBytes(reader, code_bytes),
              Bytes(c.stream.begin() + static_cast<std::ptrdiff_t>(code_start),
                    c.stream.begin() + static_cast<std::ptrdiff_t>(code_start + code_bytes)));
    EXPECT_EQ(reader.ReadFlags(1), 1u);
    EXPECT_EQ(reader.position(), c.stream.size());
  }
}

TEST(ZrtWriter, AllUnchangedFrameIs96BytesOfFF) {
  auto writer = std::make_unique<ZrtWriter>();
  writer->Reset();
  for (int tile = 0; tile < 768; ++tile) writer->PutFlags(1, 1);
  EXPECT_EQ(Output(*writer), Bytes(zrt::kUnchangedFrameBytes, 0xFF));

  ZrtReader reader(writer->output());
  for (int tile = 0; tile < 768; ++tile) ASSERT_EQ(reader.ReadFlags(1), 1u) << tile;
  EXPECT_EQ(reader.position(), 96u);
}

TEST(ZrtWriter, LumaCodeBytesForEachWidth) {
  struct Case {
    int width;
    std::size_t bytes;
    std::uint8_t pattern;  // every code byte, slots counting up 0, 1, ... modulo N
  };
  const Case cases[] = {{1, 8, 0x55}, {2, 16, 0x1B}, {4, 32, 0x00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Bytes slots(zrt::kLumaSlots);
    for (std::size_t e = 0; e < slots.size(); ++e)
      slots[e] = static_cast<std::uint8_t>(e % (1u << c.width));
    auto writer = std::make_unique<ZrtWriter>();
    writer->Reset();
    writer->PutCodes(slots, c.width);
    ASSERT_EQ(writer->Length(), c.bytes);
    const Bytes out = Output(*writer);
    if (c.width == 4) {
      // 01 23 45 67 89 AB CD EF, twice over.
      for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i], static_cast<std::uint8_t>((i % 8) * 0x22 + 0x01)) << i;
      }
    } else {
      EXPECT_EQ(out, Bytes(c.bytes, c.pattern));
    }
  }
}

TEST(ZrtWriter, ResetClearsWhatTheLastFrameLeft) {
  auto writer = std::make_unique<ZrtWriter>();
  writer->Reset();
  writer->PutFlags(0x7F, 7);
  writer->PutCodes(Bytes(zrt::kLumaSlots, 15), 4);
  writer->Reset();
  EXPECT_EQ(writer->Length(), 0u);
  // Code bytes are added into the buffer, so leftovers would show here.
  writer->PutCodes(kSlots2Code, 1);
  writer->PutFlags(0, 1);
  EXPECT_EQ(Output(*writer), (Bytes{0xA5, 0x00}));
}

TEST(ZrtReader, ReadsZeroBytesPastTheEndAndNeverOutsideItsSpan) {
  // Exactly sized on the heap, so the sanitizer build sees any read beyond it.
  const auto stream = std::make_unique<std::uint8_t[]>(3);
  stream[0] = 0x80;
  stream[1] = 0xAA;
  stream[2] = 0x55;
  ZrtReader reader(std::span<const std::uint8_t>(stream.get(), 3));
  EXPECT_EQ(reader.ReadFlags(1), 1u);
  EXPECT_EQ(CodeBytes(reader, 4), (Bytes{0xAA, 0x55, 0x00, 0x00}));
  EXPECT_EQ(reader.ReadFlags(7), 0u);  // the rest of flag byte 0x80
  EXPECT_EQ(reader.position(), 5u);
  EXPECT_EQ(reader.ReadFlags(7), 0u);  // a flag byte from beyond the end
  EXPECT_EQ(reader.position(), 6u);
  EXPECT_EQ(CodeBytes(reader, 32), Bytes(32, 0));
  EXPECT_EQ(reader.position(), 38u);

  ZrtReader empty{std::span<const std::uint8_t>{}};
  EXPECT_EQ(empty.ReadFlags(7), 0u);
  EXPECT_EQ(CodeBytes(empty, 2), Bytes(2, 0));
  EXPECT_EQ(empty.position(), 3u);
}

TEST(ZrtFormat, QuantizerLayouts) {
  struct Case {
    const QuantizerFormat* quantizer;
    int chroma_bytes, luma_bytes;
    int high, last_slot, start_state;
  };
  const Case cases[] = {
      {&k2CodeQuantizer, 1, 8, 0b0110, 1, 13},
      {&k2CodeQuantizer, 1, 8, 0b1111, 1, 31},
      {&k4CodeQuantizer, 2, 16, 0b10, 0, 8},
      {&k16CodeQuantizer, 4, 32, 0, 15, 15},
  };
  for (const Case& c : cases) {
    const QuantizerFormat& q = *c.quantizer;
    EXPECT_EQ(zrt::CodeBytes(q, zrt::kChromaSlots), c.chroma_bytes);
    EXPECT_EQ(zrt::CodeBytes(q, zrt::kLumaSlots), c.luma_bytes);
    EXPECT_EQ(zrt::StartState(q, c.high, c.last_slot), c.start_state);
    // The transcoder's split gives back the same two parts.
    EXPECT_EQ(zrt::StateFlags(q, static_cast<std::uint32_t>(c.start_state)),
              static_cast<std::uint32_t>(c.high));
    EXPECT_EQ(zrt::StateSlot(q, static_cast<std::uint32_t>(c.start_state)), c.last_slot);
  }
}

Bytes Unpack(const Bytes& code_bytes, int width) {
  Bytes slots(code_bytes.size() * 8 / static_cast<std::size_t>(width));
  zrt::UnpackSlots(code_bytes, width, slots);
  return slots;
}

TEST(UnpackSlots, ChromaExamples) {
  EXPECT_EQ(Unpack({0xA5}, 1), (Bytes{1, 0, 1, 0, 0, 1, 0, 1}));
  EXPECT_EQ(Unpack({0x1B, 0xE4}, 2), (Bytes{0, 1, 2, 3, 3, 2, 1, 0}));
  EXPECT_EQ(Unpack({0x12, 0x34, 0x56, 0x7F}, 4), (Bytes{1, 2, 3, 4, 5, 6, 7, 15}));
}

TEST(UnpackSlots, LumaSlotsComeFromTheRightByte) {
  // Slot e of a 64-slot run lies in byte e * width / 8; mark one slot per case.
  struct Case {
    int width;
    std::size_t byte;
    std::uint8_t value;
    int slot;
    std::uint8_t slot_value;
  };
  const Case cases[] = {
      {1, 7, 0x01, 63, 1}, {1, 3, 0x80, 24, 1},   {2, 15, 0x03, 63, 3},
      {2, 9, 0x30, 37, 3}, {4, 31, 0x0F, 63, 15}, {4, 20, 0xA0, 40, 10},
  };
  for (const Case& c : cases) {
    Bytes code_bytes(static_cast<std::size_t>(64 * c.width / 8), 0);
    code_bytes[c.byte] = c.value;
    const Bytes slots = Unpack(code_bytes, c.width);
    ASSERT_EQ(slots.size(), 64u);
    for (int e = 0; e < 64; ++e) {
      EXPECT_EQ(slots[static_cast<std::size_t>(e)], e == c.slot ? c.slot_value : 0)
          << "width " << c.width << " slot " << e;
    }
  }
}

}  // namespace
}  // namespace kvq
