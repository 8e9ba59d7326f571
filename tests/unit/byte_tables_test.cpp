/*
 * Checks the byte tables against the step tables they mirror, first entry by entry and then by
 * decoding. Decode wraps the plain RunDecoder walk, and fixed examples pin its steps and
 * wrap-around. Random runs then compare it with ReconstructRun, which works from the step tables
 * in units of 1/256.
 */
#include "format/byte_tables.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "compress/code_search.h"
#include "format/step_table.h"
#include "tests/support/run_decoder.h"

namespace kvq {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::RunDecoder;

struct TablePair {
  const char* name;
  const StepTable& steps;
  const ByteTable& bytes;
};

const TablePair kPairs[] = {
    {"2-code", kStepTable2, kByteTable2},
    {"4-code", kStepTable4, kByteTable4},
    {"16-code", kStepTable16, kByteTable16},
};

TEST(ByteTables, EqualTheStepTablesByteForByte) {
  for (const TablePair& p : kPairs) {
    SCOPED_TRACE(p.name);
    ASSERT_EQ(p.bytes.codes, p.steps.codes);
    ASSERT_EQ(p.bytes.states, p.steps.states);
    // Both tables are laid out one state after another, with one entry per code, so entry (s, c)
    // sits at s * codes + c.
    const std::size_t entries = static_cast<std::size_t>(p.steps.states * p.steps.codes);
    ASSERT_EQ(p.bytes.delta.size(), entries);
    ASSERT_EQ(p.bytes.next.size(), entries);
    for (int s = 0; s < p.steps.states; ++s) {
      for (int c = 0; c < p.steps.codes; ++c) {
        const std::size_t i = static_cast<std::size_t>(s * p.steps.codes + c);
        // Both stored forms of a negative delta act modulo 256 on the integer part.
        EXPECT_EQ(p.bytes.delta[i], (p.steps.Delta(s, c) >> 8) & 0xFF) << s << "," << c;
        // The next state is stored already multiplied by the code count, so that a decoder just
        // adds the code to index the tables: state 3 of a 16-code table is stored as 48.
        EXPECT_EQ(p.bytes.next[i], p.steps.Next(s, c) * p.steps.codes) << s << "," << c;
      }
    }
  }
}

// The start state is scaled the same way as the stored next states.
Bytes Decode(const ByteTable& table, std::uint8_t start, int state, const Bytes& codes) {
  Bytes out(codes.size(), 0);
  RunDecoder(out, codes, table.delta, table.next, start, state * table.codes,
             static_cast<int>(codes.size()));
  return out;
}

TEST(RunDecoder, Examples) {
  // The three steps are -2, +3 and +4: 0x10 goes to 0x0E, 0x11 and 0x15.
  EXPECT_EQ(Decode(kByteTable2, 0x10, 2, {0, 1, 1}), (Bytes{0x0E, 0x11, 0x15}));
  // 16-code state 0: code 0 adds 5 and code 8 is the zero step; both stay in state 0.
  EXPECT_EQ(Decode(kByteTable16, 100, 0, {0, 0, 8, 0}), (Bytes{105, 110, 110, 115}));
  // Sums wrap in both directions.
  EXPECT_EQ(Decode(kByteTable4, 0x01, 3, {3}), (Bytes{0xFD}));
  EXPECT_EQ(Decode(kByteTable2, 0xFF, 1, {1}), (Bytes{0x01}));
}

TEST(RunDecoder, ChromaCountLeavesTheLastSlotAlone) {
  // Slot 7 holds StartState bits, never a code: changing it changes nothing.
  Bytes slots{1, 2, 3, 4, 5, 6, 7, 0};
  Bytes first(8, 0xEE);
  // The filler 0xEE makes a write past the seventh sample visible.
  RunDecoder(first, slots, kByteTable16.delta, kByteTable16.next, 128, 5 * 16, 7);
  slots[7] = 15;
  Bytes second(8, 0xEE);
  RunDecoder(second, slots, kByteTable16.delta, kByteTable16.next, 128, 5 * 16, 7);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first[7], 0xEE) << "only 7 samples are written";
}

TEST(RunDecoder, EqualsReconstructRunOnRandomRuns) {
  std::mt19937 random(20240531);
  for (const TablePair& p : kPairs) {
    SCOPED_TRACE(p.name);
    for (int trial = 0; trial < 3000; ++trial) {
      const int count = trial % 2 == 0 ? 7 : 63;
      const auto start = static_cast<std::uint8_t>(random() % 256);
      const int state = static_cast<int>(random() % static_cast<unsigned>(p.steps.states));
      Bytes codes(static_cast<std::size_t>(count));
      for (auto& c : codes)
        c = static_cast<std::uint8_t>(random() % static_cast<unsigned>(p.steps.codes));

      std::vector<std::int32_t> values(codes.size());
      // Samples here carry 8 fraction bits, so the start byte is scaled by 256 and the results are
      // shifted back; the cast then wraps them as the byte sums do.
      ReconstructRun(p.steps, codes, start * 256, state, values);
      Bytes expected(codes.size());
      for (std::size_t i = 0; i < values.size(); ++i)
        expected[i] = static_cast<std::uint8_t>(values[i] >> 8);

      ASSERT_EQ(Decode(p.bytes, start, state, codes), expected)
          << "start " << int(start) << " state " << state << " trial " << trial;
    }
  }
}

}  // namespace
}  // namespace kvq
