#include "transcode/transcoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "run/transcode_program.h"
#include "tests/support/frame_gen.h"
#include "tests/support/recording_ui.h"
#include "tests/support/temp_dir.h"

namespace kvq {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(std::span<const std::uint8_t> span) { return Bytes(span.begin(), span.end()); }

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One tile: changed, differential chroma with all starts t = 64; run 0 16-code
// StartState 5 codes 1..7; run 1 2-code StartState 19 codes 1 0 1 1 0 0 1;
// run 2 flat; run 3 4-code StartState 9 codes 0 1 2 3 3 2 1; luma absolute
// Y = 17, flat. 108 bits: the last byte's low 4 bits belong to the next tile.
const Bytes kExampleKvq{0x60, 0x35, 0x12, 0x34, 0x56, 0x78, 0x0A,
                        0x76, 0x60, 0x60, 0x12, 0x37, 0xCA, 0x30};
const Bytes kExampleZrt{0x60, 0x38, 0x12, 0x34, 0x56, 0x75, 0x0A,
                        0x60, 0xB3, 0x60, 0x12, 0x1B, 0xE5, 0x30};

// The example tile followed by 767 unchanged tiles: 4 one bits complete byte
// 13, then 95 bytes of ones and the last 3 bits. Both layouts end the same.
Bytes WholeFrame(Bytes first_tile) {
  first_tile.back() |= 0x0F;
  Bytes frame = Concat(first_tile, Bytes(95, 0xFF));
  frame.push_back(0xE0);
  return frame;
}

TEST(Transcoder, WorkedExampleTile) {
  auto transcoder = std::make_unique<Transcoder>();
  transcoder->Begin(kExampleKvq);
  transcoder->TranscodeTile();
  EXPECT_EQ(ToBytes(transcoder->writer().output()), kExampleZrt);
}

TEST(Transcoder, WorkedExampleAtTheStartOfAFile) {
  auto transcoder = std::make_unique<Transcoder>();
  const Bytes zrt = ToBytes(transcoder->TranscodeFrame(kExampleKvq));
  ASSERT_GE(zrt.size(), kExampleZrt.size());
  EXPECT_EQ(Bytes(zrt.begin(), zrt.begin() + 14), kExampleZrt);
}

TEST(Transcoder, WorkedExampleFrameHasTheSameLength) {
  const Bytes kvq = WholeFrame(kExampleKvq);
  ASSERT_EQ(kvq.size(), 110u);
  auto transcoder = std::make_unique<Transcoder>();
  EXPECT_EQ(ToBytes(transcoder->TranscodeFrame(kvq)), WholeFrame(kExampleZrt));
  EXPECT_EQ(transcoder->kvq_bytes_read(), 110u);

  // Bytes after the 768th tile are never read and leave no trace.
  EXPECT_EQ(ToBytes(transcoder->TranscodeFrame(Concat(kvq, Bytes(300, 0x5A)))),
            WholeFrame(kExampleZrt));
  EXPECT_EQ(transcoder->kvq_bytes_read(), 110u);
}

TEST(Transcoder, AllUnchangedFrame) {
  auto transcoder = std::make_unique<Transcoder>();
  EXPECT_EQ(ToBytes(transcoder->TranscodeFrame(Bytes(96, 0xFF))), Bytes(96, 0xFF));
}

struct Field {
  std::int32_t value;
  int width;
};

struct RunCase {
  const char* what;
  int start_width;
  int n;
  std::vector<Field> kvq_fields;  // in KVQ order
  Bytes zrt;
};

// n codes counting up from `first`, modulo `modulo`.
std::vector<Field> Codes(int n, int width, int modulo, int first = 0) {
  std::vector<Field> fields;
  for (int e = 0; e < n; ++e) fields.push_back({(first + e) % modulo, width});
  return fields;
}

std::vector<Field> Join(std::vector<Field> head, const std::vector<Field>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

TEST(Transcoder, SampleRunSplitsTheStartState) {
  Bytes luma4 = Concat({0x88, 0x80}, Bytes(15, 0x1B));
  luma4.push_back(0x1A);  // slots 0 1 2 and the StartState's low bits 6 & 3 = 2
  const RunCase cases[] = {
      // Start 000000, flat 0, selector 10, high bits 1111; codes 0..0 and last slot 1.
      {"2-code StartState 31",
       6,
       7,
       Join({{0, 6}, {0, 1}, {0b10, 2}, {31, 5}}, Codes(7, 1, 1)),
       {0x01, 0x78, 0x01}},
      // Start 1000000, flat 0, selector 11 and no StartState flag bits; the
      // last nibble is the whole StartState.
      {"16-code StartState 15",
       7,
       7,
       Join({{64, 7}, {0, 1}, {0b11, 2}, {15, 4}}, Codes(7, 4, 16, 1)),
       {0x80, 0xC0, 0x12, 0x34, 0x56, 0x7F}},
      // Luma: start 10001, flat 0, selector 0, high bits 01; 16 code bytes.
      {"4-code luma StartState 6", 5, 63, Join({{17, 5}, {0, 1}, {0, 1}, {6, 4}}, Codes(63, 2, 4)),
       luma4},
      {"flat run", 6, 7, {{5, 6}, {1, 1}}, {0x16}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto kvq = std::make_unique<BitWriter>();
    kvq->Reset();
    for (const Field& f : c.kvq_fields) kvq->WriteBits(f.value, f.width);
    const std::size_t bits = kvq->bit_count();
    kvq->PadToByte();

    auto transcoder = std::make_unique<Transcoder>();
    transcoder->Begin(kvq->output());
    transcoder->TranscodeSampleRun(c.start_width, c.n);
    EXPECT_EQ(ToBytes(transcoder->writer().output()), c.zrt);
    EXPECT_EQ(transcoder->kvq_bytes_read(), (bits + 7) / 8);
  }
}

TEST(TranscodeStep, ReadsOnlyTheFileBytes) {
  // What lies behind the file in the buffer (here not zero) must not matter.
  TranscodeStep step;
  const Bytes expected = ToBytes(Transcoder().TranscodeFrame(kExampleKvq));
  const Bytes buffer = Concat(kExampleKvq, Bytes(0x10000, 0xFF));
  const auto length = static_cast<std::uint32_t>(kExampleKvq.size());
  EXPECT_EQ(ToBytes(step.ConvertFrame(buffer, length)), expected);
}

TEST(TranscodeRun, WritesOneZrtPerKvqUntilTheFirstMissingNumber) {
  testing::TempDir dir;
  framegen::WriteFileBytes(dir.File("clip0000.kvq"), WholeFrame(kExampleKvq));
  framegen::WriteFileBytes(dir.File("clip0001.kvq"), Bytes(96, 0xFF));
  testing::RecordingUi ui(dir.File("clip0001.kvq"));  // any number
  TranscodeStep step;
  AllocRegistry registry;
  const RunSummary summary = RunSequence(kTranscoderRow, step, ui, registry);
  EXPECT_EQ(summary.frames_written, 2);
  EXPECT_EQ(ui.run_messages, std::vector<std::string>{"ファイルが見つかりません"});
  EXPECT_EQ(framegen::ReadFileBytes(dir.File("clip0000.zrt")), WholeFrame(kExampleZrt));
  EXPECT_EQ(framegen::ReadFileBytes(dir.File("clip0001.zrt")), Bytes(96, 0xFF));
}

}  // namespace
}  // namespace kvq
