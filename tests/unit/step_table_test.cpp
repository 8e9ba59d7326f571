/*
 * Checks the three step tables entry by entry against rows typed out here, then runs codes through
 * them to check the decoded values. A row's index is the state, and each entry pairs an integer
 * delta with the state that follows. The tables under test hold deltas in 8.8 fixed point, so
 * expected values are multiplied by 256. For 4 and 16 codes only the first half of each row is
 * written down; the tests derive the other half by negation modulo 0x10000.
 */
#include <gtest/gtest.h>

#include <vector>

#include "compress/code_search.h"

namespace kvq {
namespace {

// The printed tables: integer deltas and next states.
struct Row2 {
  int d0, n0, d1, n1;
};
constexpr Row2 k2CodeRows[32] = {
    {0, 2, 1, 0},      {0, 0, 2, 3},       {-2, 4, 2, 1},     {-1, 2, 4, 5},     {-4, 6, 3, 3},
    {-2, 4, 7, 7},     {-6, 8, 4, 5},      {-3, 6, 8, 9},     {-9, 10, 5, 7},    {-5, 8, 11, 11},
    {-11, 12, 6, 9},   {-6, 10, 14, 13},   {-14, 14, 8, 11},  {-7, 12, 17, 15},  {-18, 16, 9, 13},
    {-9, 14, 21, 17},  {-22, 18, 11, 15},  {-12, 16, 25, 19}, {-27, 20, 14, 17}, {-15, 18, 31, 21},
    {-34, 22, 17, 19}, {-18, 20, 39, 23},  {-42, 24, 21, 21}, {-23, 22, 48, 25}, {-52, 26, 26, 23},
    {-28, 24, 59, 27}, {-64, 28, 33, 25},  {-35, 26, 72, 29}, {-79, 30, 40, 27}, {-43, 28, 89, 31},
    {-98, 31, 49, 29}, {-54, 30, 110, 31},
};
// Codes 0 and 1 only. Codes 2 and 3 subtract the same amounts and lead to the same next states.
constexpr Row2 k4CodeRows[16] = {
    {0, 0, 1, 1},     {1, 0, 2, 2},     {1, 1, 3, 3},     {1, 2, 4, 4},
    {2, 3, 5, 5},     {2, 4, 7, 6},     {3, 5, 9, 7},     {4, 6, 11, 8},
    {5, 7, 14, 9},    {6, 8, 18, 10},   {7, 9, 22, 11},   {9, 10, 28, 12},
    {12, 11, 36, 13}, {15, 12, 46, 14}, {19, 13, 58, 15}, {25, 14, 74, 15},
};
struct Row16 {
  int delta[8];
  int next[8];
};
// Codes 0 to 3 move one state down, code 4 stays, and codes 5, 6 and 7 climb by 1, 2 and 3,
// clamped to 0..15. From state 13, code 7 would reach 16 and so gives 15.
constexpr Row16 k16CodeRows[16] = {
    {{5, 1, 2, 3, 4, 4, 5, 8}, {0, 0, 0, 0, 0, 1, 2, 3}},
    {{4, 1, 2, 3, 4, 5, 7, 11}, {0, 0, 0, 0, 1, 2, 3, 4}},
    {{1, 2, 3, 4, 5, 6, 8, 13}, {1, 1, 1, 1, 2, 3, 4, 5}},
    {{1, 2, 3, 5, 6, 8, 10, 15}, {2, 2, 2, 2, 3, 4, 5, 6}},
    {{1, 2, 4, 5, 7, 9, 11, 18}, {3, 3, 3, 3, 4, 5, 6, 7}},
    {{1, 3, 4, 6, 9, 11, 14, 21}, {4, 4, 4, 4, 5, 6, 7, 8}},
    {{1, 3, 5, 8, 10, 13, 16, 26}, {5, 5, 5, 5, 6, 7, 8, 9}},
    {{1, 4, 6, 9, 12, 15, 19, 30}, {6, 6, 6, 6, 7, 8, 9, 10}},
    {{1, 4, 7, 11, 14, 18, 23, 36}, {7, 7, 7, 7, 8, 9, 10, 11}},
    {{2, 5, 9, 13, 17, 22, 27, 43}, {8, 8, 8, 8, 9, 10, 11, 12}},
    {{2, 6, 10, 15, 20, 26, 32, 51}, {9, 9, 9, 9, 10, 11, 12, 13}},
    {{2, 7, 12, 18, 24, 30, 38, 61}, {10, 10, 10, 10, 11, 12, 13, 14}},
    {{3, 9, 14, 22, 29, 36, 46, 73}, {11, 11, 11, 11, 12, 13, 14, 15}},
    {{3, 10, 17, 26, 34, 43, 54, 86}, {12, 12, 12, 12, 13, 14, 15, 15}},
    {{4, 12, 20, 31, 41, 51, 65, 103}, {13, 13, 13, 13, 14, 15, 15, 15}},
    {{5, 15, 24, 36, 49, 61, 77, 122}, {14, 14, 14, 14, 15, 15, 15, 15}},
};

TEST(StepTable, TwoCodeMatchesPrintedTable) {
  const StepTable& t = kStepTable2;
  // An assertion rather than an expectation, since the loop below indexes both tables by this
  // count.
  ASSERT_EQ(t.states, 32);
  ASSERT_EQ(t.codes, 2);
  for (int s = 0; s < 32; ++s) {
    // Negative deltas are stored as plain negative 8.8 numbers.
    EXPECT_EQ(t.Delta(s, 0), k2CodeRows[s].d0 * 256) << s;
    EXPECT_EQ(t.Next(s, 0), k2CodeRows[s].n0) << s;
    EXPECT_EQ(t.Delta(s, 1), k2CodeRows[s].d1 * 256) << s;
    EXPECT_EQ(t.Next(s, 1), k2CodeRows[s].n1) << s;
  }
}

TEST(StepTable, FourCodeMatchesPrintedTableWithMirrors) {
  const StepTable& t = kStepTable4;
  ASSERT_EQ(t.states, 16);
  for (int s = 0; s < 16; ++s) {
    const Row2& row = k4CodeRows[s];
    EXPECT_EQ(t.Delta(s, 0), row.d0 * 256) << s;
    EXPECT_EQ(t.Delta(s, 1), row.d1 * 256) << s;
    // A zero delta mirrors to 0x10000, not 0: state 0, code 2 expects 65536, which adds nothing
    // once the sum wraps to 16 bits.
    EXPECT_EQ(t.Delta(s, 2), 0x10000 - row.d0 * 256) << s;
    EXPECT_EQ(t.Delta(s, 3), 0x10000 - row.d1 * 256) << s;
    EXPECT_EQ(t.Next(s, 0), row.n0) << s;
    EXPECT_EQ(t.Next(s, 1), row.n1) << s;
    EXPECT_EQ(t.Next(s, 2), row.n0) << s;
    EXPECT_EQ(t.Next(s, 3), row.n1) << s;
  }
}

TEST(StepTable, SixteenCodeMatchesPrintedTableWithMirrors) {
  const StepTable& t = kStepTable16;
  ASSERT_EQ(t.states, 16);
  for (int s = 0; s < 16; ++s) {
    for (int c = 0; c < 8; ++c) {
      const int d = k16CodeRows[s].delta[c];
      EXPECT_EQ(t.Delta(s, c), d * 256) << s << "/" << c;
      EXPECT_EQ(t.Next(s, c), k16CodeRows[s].next[c]) << s << "/" << c;
      EXPECT_EQ(t.Next(s, c + 8), k16CodeRows[s].next[c]) << s << "/" << c + 8;
      // The first code of states 0 and 1 gave its zero step to its mirror.
      const int mirror = (s <= 1 && c == 0) ? 0 : d;
      // State 0, code 8 expects 0x10000, a zero step, while code 0 expects 0x0500. State 2, code 8
      // expects 0xFF00, which is minus 1.
      EXPECT_EQ(t.Delta(s, c + 8), 0x10000 - mirror * 256) << s << "/" << c + 8;
    }
  }
}

// One run: values holds one expected result per code, so both lists have the same length.
struct ReconstructCase {
  const char* name;
  const StepTable* table;
  std::int32_t start;
  int state;
  std::vector<std::uint8_t> codes;
  std::vector<std::int32_t> values;
};

// Each delta is looked up in the current state before moving on. In the first case state 2, code 0
// gives -2 and state 4, whose code 1 gives +3 and state 3, whose code 1 gives +4: 0x1000, 0x0E00,
// 0x1100, 0x1500.
TEST(ReconstructRun, ExamplesAndWrapAround) {
  const ReconstructCase cases[] = {
      {"2-code example", &kStepTable2, 0x1000, 2, {0, 1, 1}, {0x0E00, 0x1100, 0x1500}},
      {"wraps below zero", &kStepTable4, 0x0100, 3, {3}, {0xFD00}},
      {"wraps above 255", &kStepTable2, 0xFF00, 1, {1}, {0x0100}},
      {"low byte of start is dropped", &kStepTable16, 0x80FF, 0, {8, 0}, {0x8000, 0x8500}},
      {"16-code zero step stays in state 0",
       &kStepTable16,
       0x4000,
       0,
       {8, 8, 8},
       {0x4000, 0x4000, 0x4000}},
      {"count zero emits nothing", &kStepTable4, 0x8000, 0, {}, {}},
  };
  for (const auto& c : cases) {
    // The extra last slot is a guard. Expected values are never negative, so -7 cannot be mistaken
    // for a decoded one, and with no codes the guard is the whole buffer.
    std::vector<std::int32_t> out(c.codes.size() + 1, -7);
    ReconstructRun(*c.table, c.codes, c.start, c.state, out);
    EXPECT_EQ(out.back(), -7) << c.name << ": wrote past the codes";
    out.pop_back();
    EXPECT_EQ(out, c.values) << c.name;
  }
}

}  // namespace
}  // namespace kvq
