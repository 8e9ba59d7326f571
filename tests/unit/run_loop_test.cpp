/*
 * Tests the loop that turns numbered input files into numbered outputs, with the rules for names,
 * patterns and tolerance text around it. Most tests write small files into a TempDir, name one of
 * them through a RecordingUi and call RunSequence. For each number the loop reads the input, has a
 * FrameStep convert it, stores the output and only then calls FrameStored. Afterwards the tests
 * compare the RunSummary, the messages the user saw, the step's counters and the files on disk,
 * which must agree on where the run ended.
 */
#include "run/run_loop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <set>

#include "run/compress_program.h"
#include "run/decode_program.h"
#include "run/transcode_program.h"
#include "run/typed_text.h"
#include "tests/support/frame_gen.h"
#include "tests/support/recording_ui.h"
#include "tests/support/temp_dir.h"

namespace kvq {
namespace {

using framegen::ReadFileBytes;
using framegen::WriteFileBytes;
using testing::RecordingUi;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

// True for a folder as well as a file, which matters where a test puts a folder in an output's
// place.
bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Outputs the input's length as text followed by its first bytes; checks that
// the zero fill is really there.
class EchoStep : public FrameStep {
 public:
  // Counted so that a test can show that a refused name never reaches the step.
  void BeginRun(UiOperations&) override { ++runs; }
  std::span<const std::uint8_t> ConvertFrame(std::span<const std::uint8_t> buffer,
                                             std::uint32_t length) override {
    // The buffer is longer than the input: length counts the file's bytes, and the fill follows
    // them.
    EXPECT_EQ(buffer.size(), length + kZeroFill);
    for (std::size_t i = length; i < buffer.size(); ++i) {
      if (buffer[i] != 0) {
        ADD_FAILURE() << "fill byte " << i << " is not zero";
        // One report is enough; a wholly wrong fill would otherwise give a failure for every byte.
        break;
      }
    }
    const std::string text = std::to_string(length) + ":";
    output.assign(text.begin(), text.end());
    // At most 16 input bytes are echoed, which keeps the expected outputs short. An input of 1, 2,
    // 0 gives the text "3:" and then those three bytes.
    output.insert(output.end(), buffer.begin(), buffer.begin() + std::min<std::size_t>(length, 16));
    // The returned span points into this member, so it holds only until the next ConvertFrame
    // call.
    return output;
  }
  // Called only for frames whose output was dealt with, so the count must match frames_written.
  void FrameStored() override { ++stored; }

  int runs = 0;
  int stored = 0;
  std::vector<std::uint8_t> output;
};

// Every run gets its own registry, so memory left over from it shows up here and cannot be
// confused with another run's.
RunSummary RunWith(const ProgramRow& row, RecordingUi& ui, EchoStep& step,
                   int last = kLastFrameNumber) {
  AllocRegistry registry;
  RunSummary summary = RunSequence(row, step, ui, registry, last);
  EXPECT_EQ(registry.count(), 0u) << "the registry must be released at the end of a run";
  return summary;
}

TEST(SequenceNames, BaseNumberAndExtensionTests) {
  // Space, tab, carriage return and line feed go from the end only; leading blanks stay part of
  // the name.
  EXPECT_EQ(TrimTrailingSpace("anim0007.zrt \t\r\n"), "anim0007.zrt");
  EXPECT_EQ(TrimTrailingSpace("  lead.s12"), "  lead.s12");
  EXPECT_EQ(NumberText(0), "0000");
  EXPECT_EQ(NumberText(42), "0042");
  // Numbers are padded to four digits, and 9999 is the largest that fits.
  EXPECT_EQ(NumberText(9999), "9999");
  EXPECT_EQ(FrameStem("dir/clip", 7), "dir/clip0007");

  struct Case {
    const ProgramRow* row;
    const char* name;
    bool passes;
    const char* base;
  };
  // SequenceBase cuts eight characters, four digits and a four-character extension, without
  // checking them: "anim0000.s1" leaves "ani" and "sub/x.s12" leaves "s". Such a base is
  // meaningless, so IsFrameName must pass before it is used. The extension is matched without
  // regard to case.
  const Case cases[] = {
      {&kCompressorRow, "clip0003.s12", true, "clip"},
      {&kCompressorRow, "ANIM0000.S12", true, "ANIM"},
      {&kCompressorRow, "anim0000.s1", false, "ani"},
      {&kCompressorRow, "0000.s12", true, ""},  // the current folder, no base
      {&kCompressorRow, "sub/0000.s12", true, "sub/"},
      // Too short to hold four digits and the extension: no run, whatever
      // files lie in this or another folder.
      {&kCompressorRow, "x.s12", false, ""},
      {&kCompressorRow, "a.s12", false, ""},
      {&kCompressorRow, "sub/x.s12", false, "s"},
      {&kCompressorRow, "s12", false, ""},
      {&kCompressorRow, "clipabcd.s12", false, "clip"},  // no digits
      {&kCompressorRow, "clip00x1.s12", false, "clip"},
      {&kTranscoderRow, "CLIP0000.KVQ", true, "CLIP"},
      {&kTranscoderRow, "clip0000.zrt", false, "clip"},
      {&kDecoderRow, "anim0007.zrt", true, "anim"},
      {&kDecoderRow, "anim0007.ZrT", true, "anim"},
      {&kDecoderRow, "anim0007Xzrt", false, "anim"},  // the dot belongs to the extension
      {&kDecoderRow, "animXzrt", false, ""},
      {&kDecoderRow, "zrt", false, ""},
      {&kDecoderRow, "anim0000.zr", false, "ani"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsFrameName(c.name, c.row->input_extension), c.passes) << c.name;
    EXPECT_EQ(SequenceBase(c.name), c.base) << c.name;
  }
}

// A pattern needs exactly one number field, %d with an optional width and zero padding. "%%"
// stands for a plain percent sign, and a number wider than its field is written in full.
TEST(NumberedPattern, NamesAndRefusals) {
  struct Case {
    const char* text;
    int number;
    const char* name;  // nullptr: refused
  };
  const Case cases[] = {
      {"frames/%04d.png", 7, "frames/0007.png"},
      {"clip%d_.s12", 12, "clip12_.s12"},
      {"100%%/x%3d.s12", 5, "100%/x  5.s12"},
      {"a%04d.png", 12345, "a12345.png"},
      {"plain.png", 0, nullptr},
      {"%d%d", 0, nullptr},
      {"%s.png", 0, nullptr},
      {"x%04", 0, nullptr},
  };
  for (const Case& c : cases) {
    const Result<NumberedPattern> pattern = NumberedPattern::Parse(c.text);
    // An assertion, because value() below may be asked only of a pattern that was accepted.
    ASSERT_EQ(pattern.ok(), c.name != nullptr) << c.text;
    if (c.name != nullptr) {
      EXPECT_EQ(pattern.value().Name(c.number), c.name);
    }
  }
  // An escaped percent sign alone does not make a name a pattern.
  EXPECT_FALSE(NumberedPattern::LooksLikePattern("100%%.png"));
  EXPECT_TRUE(NumberedPattern::LooksLikePattern("a%04d.png"));
}

TEST(FindSequence, StartsAtTheFirstOfZeroToFourAndStopsAtAGap) {
  const NumberedPattern pattern = NumberedPattern::Parse("f%d").value();
  // The set is captured by value: it is a parameter of the outer lambda and is gone by the time
  // FindSequence calls the inner one.
  auto present = [](std::set<int> numbers) {
    // Drops the leading "f" of the pattern, so "f3" is looked up as 3.
    return
        [numbers](const std::string& name) { return numbers.count(std::stoi(name.substr(1))) > 0; };
  };
  // Number 0 is absent, so the sequence starts at 1; 4 is absent, so 5 is not reached. A sequence
  // whose first number is 5 or more is not found at all.
  EXPECT_EQ(FindSequence(pattern, present({1, 2, 3, 5})), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(FindSequence(pattern, present({0, 1})), (std::vector<int>{0, 1}));
  EXPECT_EQ(FindSequence(pattern, present({4})), (std::vector<int>{4}));
  EXPECT_TRUE(FindSequence(pattern, present({5, 6})).empty());
}

// Leading blanks and one sign are accepted, reading stops at the first character that is no digit,
// and text without a number gives 0. A leading zero does not mean octal, and "0x10" ends after its
// 0. Values beyond 44384 in either direction are clamped, even those too long for any integer
// type.
TEST(ParseTolerance, ReadsTheLeadingDecimalNumber) {
  struct Case {
    const char* text;
    int value;
  };
  const Case cases[] = {{"8", 8},
                        {"12abc", 12},
                        {"abc", 0},
                        {"", 0},
                        {"-", 0},
                        {"  40", 40},
                        {"\t-3", -3},
                        {"+5", 5},
                        {"- 5", 0},
                        {"7 8", 7},
                        {"010", 10},
                        {"0x10", 0},
                        {"08", 8},
                        {"44384", 44384},
                        {"44385", 44384},
                        {"-99999999999999", -44384},
                        {"99999999999999999999", 44384}};
  for (const auto& c : cases) EXPECT_EQ(ParseTolerance(c.text), c.value) << '"' << c.text << '"';
}

// The missing number after the last frame is the ordinary end of a sequence, yet it is reported as
// kStopped with kNotFound and one message saying that the file was not found.
TEST(RunSequence, ThreeFramesEndAtTheFirstMissingNumber) {
  TempDir dir;
  for (int i = 0; i < 3; ++i)
    WriteFileBytes(dir.File("anim" + NumberText(i) + ".zrt"), {1, 2, std::uint8_t(i)});
  // Trailing space, and a number that is not 0000: the run still starts at 0000.
  RecordingUi ui(dir.File("anim0007.zrt "));
  EchoStep step;
  const RunSummary summary = RunWith(kDecoderRow, ui, step);
  EXPECT_EQ(summary.end, RunSummary::End::kStopped);
  EXPECT_EQ(summary.status.code(), ErrorCode::kNotFound);
  EXPECT_EQ(summary.frames_written, 3);
  EXPECT_EQ(step.stored, 3);
  ASSERT_EQ(ui.run_messages.size(), 1u);
  EXPECT_EQ(ui.run_messages[0], "ファイルが見つかりません");
  EXPECT_TRUE(ui.warnings.empty());
  // The decoder's outputs carry an underscore after the number, which keeps them apart from source
  // images named anim0000.s12.
  EXPECT_EQ(ReadFileBytes(dir.File("anim0000_.s12")),
            (std::vector<std::uint8_t>{'3', ':', 1, 2, 0}));
  EXPECT_EQ(ReadFileBytes(dir.File("anim0002_.s12")),
            (std::vector<std::uint8_t>{'3', ':', 1, 2, 2}));
  EXPECT_FALSE(Exists(dir.File("anim0003_.s12")));
}

// The inputs are looked up with the extension exactly as typed, so this test needs a file system
// that tells upper case from lower case.
TEST(RunSequence, InputsKeepTheExtensionAsSpelledOutputsTakeTheirOwn) {
  TempDir dir;
  WriteFileBytes(dir.File("CLIP0000.S12"), {9});
  WriteFileBytes(dir.File("CLIP0001.S12"), {8});
  WriteFileBytes(dir.File("CLIP0002.s12"), {7});  // another spelling: not this sequence
  RecordingUi ui(dir.File("CLIP0005.S12"));
  EchoStep step;
  const RunSummary summary = RunWith(kCompressorRow, ui, step);
  EXPECT_EQ(summary.frames_written, 2);
  // The summary names the file at which the run ended, here the input that was not found.
  EXPECT_EQ(summary.file, dir.File("CLIP0002.S12"));
  EXPECT_TRUE(Exists(dir.File("CLIP0000.kvq")));
  EXPECT_TRUE(Exists(dir.File("CLIP0001.kvq")));
  EXPECT_FALSE(Exists(dir.File("CLIP0002.kvq")));
  // The command line's estimate of the time left counts the same files.
  EXPECT_EQ(CountSequenceInputs(kCompressorRow, dir.File("CLIP0005.S12 ")), 2);
  // With the lower-case spelling number 0000 is already missing, so the count is 0 although
  // CLIP0002.s12 exists.
  EXPECT_EQ(CountSequenceInputs(kCompressorRow, dir.File("CLIP0005.s12")), 0);
  // A name without four digits is no frame name and counts nothing.
  EXPECT_EQ(CountSequenceInputs(kCompressorRow, dir.File("CLIP.S12")), 0);
}

TEST(RunSequence, ShortNamesReachNoOtherFolder) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("sub"));
  const auto old = std::filesystem::current_path();
  // The names below are relative, so the working folder is part of the test. It is put back before
  // the TempDir goes away, and the checks in between use EXPECT, since an ASSERT would return
  // without restoring it.
  std::filesystem::current_path(dir.path());
  // What "sub/x.s12" and "a.s12" would once have reached: s0000.s12 and 0000.s12 here.
  WriteFileBytes("s0000.s12", {1});
  WriteFileBytes("0000.s12", {2});
  WriteFileBytes("sub/x.s12", {3});
  std::vector<std::string> warnings;
  for (const char* name : {"sub/x.s12", "a.s12", "x.s12"}) {
    RecordingUi ui(name);
    EchoStep step;
    // "sub/x.s12" would give the base "s" and so s0000.s12 in the current folder. The name must be
    // refused before any base is formed from it.
    EXPECT_EQ(RunWith(kCompressorRow, ui, step).end, RunSummary::End::kWrongExtension) << name;
    EXPECT_EQ(step.runs, 0) << name;
    warnings.insert(warnings.end(), ui.warnings.begin(), ui.warnings.end());
  }
  // The name that does say 0000.s12 still works on the current folder.
  RecordingUi plain("0000.s12");
  EchoStep step;
  const RunSummary summary = RunWith(kCompressorRow, plain, step);
  std::filesystem::current_path(old);
  // One warning for each refused name, asking for an S12 file.
  EXPECT_EQ(warnings, std::vector<std::string>(3, "S12ファイルを指定して下さい"));
  EXPECT_EQ(summary.frames_written, 1);
  EXPECT_TRUE(Exists(dir.File("0000.kvq")));
  EXPECT_FALSE(Exists(dir.File("s0000.kvq")));
  EXPECT_FALSE(Exists(dir.File("sub/x.kvq")));
}

// A wrong extension is told as a warning, not as a run message, and the run ends before the step
// begins, even though a valid clip0000.s12 lies in the same folder.
TEST(RunSequence, WrongExtensionWarnsAndTouchesNothing) {
  TempDir dir;
  WriteFileBytes(dir.File("clip0000.s12"), {1});
  RecordingUi ui(dir.File("clip0000.s13"), 12);
  EchoStep step;
  const RunSummary summary = RunWith(kCompressorRow, ui, step);
  EXPECT_EQ(summary.end, RunSummary::End::kWrongExtension);
  EXPECT_EQ(ui.warnings, std::vector<std::string>{"S12ファイルを指定して下さい"});
  EXPECT_TRUE(ui.run_messages.empty());
  EXPECT_EQ(step.runs, 0);
  EXPECT_FALSE(Exists(dir.File("clip0000.kvq")));
}

// Naming number 0001 does not start the run there. It starts at 0000, which is missing, so the
// existing frame is left alone.
TEST(RunSequence, MissingFirstFrameWritesNothing) {
  TempDir dir;
  WriteFileBytes(dir.File("clip0001.kvq"), {1});
  RecordingUi ui(dir.File("clip0001.kvq"));
  EchoStep step;
  const RunSummary summary = RunWith(kTranscoderRow, ui, step);
  EXPECT_EQ(summary.frames_written, 0);
  EXPECT_EQ(ui.run_messages, std::vector<std::string>{"ファイルが見つかりません"});
  EXPECT_FALSE(Exists(dir.File("clip0000.zrt")));
  EXPECT_FALSE(Exists(dir.File("clip0001.zrt")));
}

// A missing folder is told apart from a missing frame: it gives the message for a file that cannot
// be opened, with the system's reason, and not the one that ends an ordinary sequence.
TEST(RunSequence, MissingFolderCannotBeOpened) {
  TempDir dir;
  RecordingUi ui(dir.File("no-such-folder/clip0000.kvq"));
  EchoStep step;
  RunWith(kTranscoderRow, ui, step);
  EXPECT_EQ(ui.run_messages,
            std::vector<std::string>{"ファイルをオープンできません: No such file or directory"});
}

// POSIX lets a folder be opened for reading and fails only when its bytes are read, so a
// successful open alone does not prove that there is a frame.
TEST(RunSequence, FolderInPlaceOfAnInputCannotBeOpened) {
  TempDir dir;
  WriteFileBytes(dir.File("clip0000.kvq"), {1});
  std::filesystem::create_directory(dir.File("clip0001.kvq"));
  RecordingUi ui(dir.File("clip0000.kvq"));
  EchoStep step;
  const RunSummary summary = RunWith(kTranscoderRow, ui, step);
  EXPECT_EQ(summary.frames_written, 1);
  EXPECT_EQ(summary.status.code(), ErrorCode::kCannotOpen);
  EXPECT_EQ(ui.run_messages,
            std::vector<std::string>{"ファイルをオープンできません: Is a directory"});
}

// A file that exists but may not be read must not be taken for the end of the sequence. Permission
// bits do not bind root, hence the skip.
TEST(RunSequence, UnreadableInputCannotBeOpened) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file; the folder case covers this path";
  TempDir dir;
  WriteFileBytes(dir.File("clip0000.kvq"), {1});
  ::chmod(dir.File("clip0000.kvq").c_str(), 0);
  RecordingUi ui(dir.File("clip0000.kvq"));
  EchoStep step;
  RunWith(kTranscoderRow, ui, step);
  EXPECT_EQ(ui.run_messages,
            std::vector<std::string>{"ファイルをオープンできません: Permission denied"});
}

// FrameStored must follow a successful write. A step that builds on the previous frame would
// otherwise refer to one that no output holds.
TEST(RunSequence, OutputThatCannotBeCreatedStopsTheRun) {
  TempDir dir;
  WriteFileBytes(dir.File("clip0000.kvq"), {1});
  WriteFileBytes(dir.File("clip0001.kvq"), {2});
  std::filesystem::create_directory(dir.File("clip0001.zrt"));  // a folder where the output goes
  RecordingUi ui(dir.File("clip0000.kvq"));
  EchoStep step;
  const RunSummary summary = RunWith(kTranscoderRow, ui, step);
  EXPECT_EQ(summary.frames_written, 1);
  EXPECT_EQ(step.stored, 1) << "a frame whose output failed must not become the reference";
  EXPECT_EQ(ui.run_messages, std::vector<std::string>{"ファイルを作成できませんでした: " +
                                                      std::string(std::strerror(EISDIR))});
  EXPECT_TRUE(Exists(dir.File("clip0000.zrt")));
}

// An empty file is a frame like any other: the step is called with length 0 and a buffer of
// nothing but fill, and the sequence does not end there.
TEST(RunSequence, ZeroLengthInputIsAllZeroFill) {
  TempDir dir;
  WriteFileBytes(dir.File("clip0000.s12"), {});
  RecordingUi ui(dir.File("clip0000.s12"));
  EchoStep step;
  EXPECT_EQ(RunWith(kCompressorRow, ui, step).frames_written, 1);
  EXPECT_EQ(ReadFileBytes(dir.File("clip0000.kvq")), (std::vector<std::uint8_t>{'0', ':'}));
}

TEST(RunSequence, CompletesAfterTheLastNumber) {
  TempDir dir;
  WriteFileBytes(dir.File("c0000.kvq"), {1});
  WriteFileBytes(dir.File("c0001.kvq"), {1});
  RecordingUi ui(dir.File("c0000.kvq"));
  EchoStep step;
  // With the last number reached, the run is complete and does not look for c0002.kvq. Had it
  // looked, it would have ended as kStopped.
  const RunSummary summary = RunWith(kTranscoderRow, ui, step, /*last=*/1);
  EXPECT_EQ(summary.end, RunSummary::End::kCompleted);
  EXPECT_EQ(ui.run_messages, std::vector<std::string>{"終了しました"});
}

// A stop takes effect between frames, so each output is either whole or absent. The message for a
// stopped run says how many frames were written.
TEST(RunSequence, StopBetweenFramesKeepsOnlyWholeOutputs) {
  struct Case {
    int stop_after;
    int written;
    RunSummary::End end;
    const char* message;
  };
  // Frames 0..2 exist; the last number is 2, so a stop asked after it changes nothing.
  const Case cases[] = {
      {1, 1, RunSummary::End::kInterrupted, "中止しました\n1 フレームを書き込みました"},
      {2, 2, RunSummary::End::kInterrupted, "中止しました\n2 フレームを書き込みました"},
      {3, 3, RunSummary::End::kCompleted, "終了しました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stop_after);
    TempDir dir;
    for (const char* name : {"c0000.kvq", "c0001.kvq", "c0002.kvq"}) {
      WriteFileBytes(dir.File(name), {1, 2});
    }
    RecordingUi ui(dir.File("c0000.kvq"));
    ui.stop_after = c.stop_after;
    EchoStep step;
    const RunSummary summary = RunWith(kTranscoderRow, ui, step, /*last=*/2);
    EXPECT_EQ(summary.end, c.end);
    EXPECT_EQ(summary.frames_written, c.written);
    EXPECT_EQ(step.stored, c.written);
    // The UI is told of each frame as it begins, so an equal count shows that the stop was noticed
    // before the next input was touched.
    EXPECT_EQ(ui.started.size(), static_cast<std::size_t>(c.written))
        << "no frame begun after the stop";
    EXPECT_EQ(ui.run_messages, std::vector<std::string>{c.message});
    for (int i = 0; i < 3; ++i) {
      const std::string output = dir.File("c000" + std::to_string(i) + ".zrt");
      if (i < c.written) {
        EXPECT_EQ(ReadFileBytes(output), (std::vector<std::uint8_t>{'2', ':', 1, 2}));
      } else {
        EXPECT_FALSE(Exists(output)) << output;
      }
    }
  }
}

// Takes frames ahead: each output is made when its frame is handed in and
// given back in order.
class AheadEchoStep : public EchoStep {
 public:
  // A value above zero makes the loop use SubmitFrame and TakeOutput, reading inputs before
  // earlier outputs are stored.
  int FramesAhead() const override { return 2; }
  void SubmitFrame(std::span<const std::uint8_t> buffer, std::uint32_t length) override {
    const std::span<const std::uint8_t> made = ConvertFrame(buffer, length);
    // The bytes are copied, because the next ConvertFrame call overwrites the member the span
    // points into.
    ahead.emplace_back(made.begin(), made.end());
  }
  std::span<const std::uint8_t> TakeOutput() override {
    // The front entry is moved out of the way of pop_front by copying it to output; a span into
    // the deque would dangle after the pop. Each call needs an earlier SubmitFrame whose output
    // has not been taken.
    output = ahead.front();
    ahead.pop_front();
    return output;
  }
  // Counted because the loop must call it exactly once, however the run ends, even with submitted
  // frames still waiting.
  void EndFrames() override { ++ended; }

  std::deque<std::vector<std::uint8_t>> ahead;
  int ended = 0;
};

// With inputs read ahead, the run ends where it ends one frame at a time: a
// failed write or a stop keeps the frames after it unwritten, a failed read
// is told only after the frames before it are stored.
TEST(RunSequence, FramesTakenAheadEndTheRunWhereOneAtATimeWould) {
  enum class End { kOutputFolder, kInputFolder, kStop };
  struct Case {
    End how;
    int written;
    std::string message;
  };
  // There are four inputs. A folder at c0001.zrt stops the run after frame 0, a folder at
  // c0002.kvq after frames 0 and 1, and the stop is asked after one frame. In each case the step
  // may already hold later frames, which must leave no file.
  const Case cases[] = {
      {End::kOutputFolder, 1,
       "ファイルを作成できませんでした: " + std::string(std::strerror(EISDIR))},
      {End::kInputFolder, 2, "ファイルをオープンできません: Is a directory"},
      {End::kStop, 1, "中止しました\n1 フレームを書き込みました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    for (int i = 0; i < 4; ++i) {
      const std::string input = dir.File("c000" + std::to_string(i) + ".kvq");
      if (c.how == End::kInputFolder && i == 2) {
        std::filesystem::create_directory(input);
      } else {
        WriteFileBytes(input, {1, static_cast<std::uint8_t>(i)});
      }
    }
    if (c.how == End::kOutputFolder) std::filesystem::create_directory(dir.File("c0001.zrt"));
    RecordingUi ui(dir.File("c0000.kvq"));
    if (c.how == End::kStop) ui.stop_after = 1;
    AheadEchoStep step;
    const RunSummary summary = RunWith(kTranscoderRow, ui, step);
    EXPECT_EQ(summary.frames_written, c.written);
    // Frames that were submitted but never stored must not be counted, or the step would go on
    // from a frame that has no output.
    EXPECT_EQ(step.stored, c.written);
    EXPECT_EQ(step.ended, 1);
    EXPECT_EQ(ui.run_messages, std::vector<std::string>{c.message});
    for (int i = 0; i < 4; ++i) {
      const std::string output = dir.File("c000" + std::to_string(i) + ".zrt");
      if (i < c.written) {
        EXPECT_EQ(ReadFileBytes(output), (Bytes{'2', ':', 1, static_cast<std::uint8_t>(i)}));
      } else if (!(c.how == End::kOutputFolder && i == 1)) {
        // The folder set up at c0001.zrt is left out of this check, since it exists by design.
        EXPECT_FALSE(Exists(output)) << output;
      }
    }
  }
}

// Opening a FIFO in the usual way waits until the other end is opened, which never happens here.
// The loop has to recognise it and refuse it, both as input and as output.
TEST(RunSequence, FifosInPlaceOfFramesEndTheRunWithoutHanging) {
  TempDir dir;
  WriteFileBytes(dir.File("c0000.s12"), {1});
  WriteFileBytes(dir.File("c0001.s12"), {2});
  ASSERT_EQ(::mkfifo(dir.File("c0002.s12").c_str(), 0644), 0);  // an input nobody writes
  ASSERT_EQ(::mkfifo(dir.File("c0001.kvq").c_str(), 0644), 0);  // an output nobody reads
  RecordingUi ui(dir.File("c0000.s12"));
  EchoStep step;
  RunSummary summary = RunWith(kCompressorRow, ui, step);
  // Frame 0 is written; frame 1 is read and converted but has a FIFO where its output belongs.
  EXPECT_EQ(summary.frames_written, 1);
  EXPECT_EQ(summary.status.code(), ErrorCode::kCannotCreate);
  EXPECT_EQ(ui.run_messages,
            std::vector<std::string>{"ファイルを作成できませんでした: a FIFO, not a regular file"});

  // With the output FIFO gone, the second run gets past frame 1 and meets the input FIFO at number
  // 2.
  std::filesystem::remove(dir.File("c0001.kvq"));
  RecordingUi again(dir.File("c0000.s12"));
  summary = RunWith(kCompressorRow, again, step);
  EXPECT_EQ(summary.frames_written, 2);
  EXPECT_EQ(again.run_messages,
            std::vector<std::string>{"ファイルをオープンできません: a FIFO, not a regular file"});
}

// input_bytes counts the 25 bytes on disk, while the step receives 10 of them. The echoed text is
// therefore "10:" followed by ten bytes, and the zero fill starts right after the tenth, which
// EchoStep checks.
TEST(RunSequence, CountsTheInputsRealSizeButGivesTheStepOnlyItsLimit) {
  class LimitedStep : public EchoStep {
   public:
    std::size_t InputLimit() const override { return 10; }
  };
  TempDir dir;
  WriteFileBytes(dir.File("c0000.kvq"), Bytes(25, 3));
  RecordingUi ui(dir.File("c0000.kvq"));
  LimitedStep step;
  const RunSummary summary = RunWith(kTranscoderRow, ui, step);
  EXPECT_EQ(summary.input_bytes, 25u);
  const Bytes expected{'1', '0', ':', 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
  EXPECT_EQ(ReadFileBytes(dir.File("c0000.zrt")), expected);
}

// The buffer holds the 3 file bytes and 100 bytes of fill, 103 in all, so index 102 is the last
// fill byte. The memory stays counted in the registry after the call returns.
TEST(ReadWholeFile, ReturnsLengthAndZeroFill) {
  TempDir dir;
  WriteFileBytes(dir.File("a.bin"), {5, 6, 7});
  AllocRegistry registry;
  const ReadResult result = ReadWholeFile(dir.File("a.bin"), 100, registry);
  ASSERT_TRUE(result.status.ok());
  EXPECT_EQ(result.length, 3u);
  ASSERT_EQ(result.buffer.size(), 103u);
  EXPECT_EQ(result.buffer[2], 7);
  EXPECT_EQ(result.buffer[102], 0);
  EXPECT_EQ(registry.count(), 1u);
  const ReadResult missing = ReadWholeFile(dir.File("b.bin"), 100, registry);
  EXPECT_EQ(missing.status.message(), "ファイルが見つかりません");
  EXPECT_EQ(registry.count(), 1u) << "nothing is allocated for a failed open";
  // An empty file without fill (kvqrom's frames) is read as no bytes, not
  // as memory that could not be had.
  WriteFileBytes(dir.File("empty.bin"), {});
  // No bytes and no fill means that nothing is allocated: the buffer is empty, the count stays at
  // 1 and the status must still be ok.
  const ReadResult empty = ReadWholeFile(dir.File("empty.bin"), 0, registry);
  EXPECT_TRUE(empty.status.ok()) << empty.status.message();
  EXPECT_EQ(empty.length, 0u);
  EXPECT_TRUE(empty.buffer.empty());
  EXPECT_EQ(registry.count(), 1u);
}

}  // namespace
}  // namespace kvq

namespace kvq {
namespace {

// What a command line widens: none of it is in the dialog's run, where a
// pattern is no frame's name and every run starts at 0000 beside its inputs.
TEST(RunOptions, PatternsFirstNumberOutputFolderAndKeptOutputs) {
  TempDir dir;
  for (const char* name : {"f1.kvq", "f2.kvq", "f3.kvq"}) {
    // Each file is as many bytes long as the digit in its name, so an output's length shows which
    // input it came from.
    framegen::WriteFileBytes(dir.File(name), Bytes(static_cast<std::size_t>(name[1] - '0'), 0x11));
  }
  std::filesystem::create_directory(dir.File("out"));
  {
    // Without options the "%" has no special meaning, and the name fails the test for four digits.
    RecordingUi ui(dir.File("f%d.kvq"));
    EchoStep step;
    const RunSummary summary = RunWith(kTranscoderRow, ui, step);
    EXPECT_EQ(summary.end, RunSummary::End::kWrongExtension) << "the dialog takes no pattern";
  }
  RunOptions options;
  options.patterns = true;
  // Needed here because there is no f0.kvq; a run from 0 would end at once.
  options.first_number = 1;
  options.output_dir = dir.File("out");
  // Put in place before the run, so that keep_existing finds an output at number 2 and has to
  // leave its bytes alone.
  framegen::WriteFileBytes(dir.File("out/f2.zrt"), {'o', 'l', 'd'});
  options.keep_existing = true;
  RecordingUi ui(dir.File("f%d.kvq"));
  EchoStep step;
  AllocRegistry registry;
  const RunSummary summary =
      RunSequence(kTranscoderRow, step, ui, registry, kLastFrameNumber, options);
  // f4.kvq is in the list too: a frame is announced before its input is found to be missing.
  EXPECT_EQ(ui.started, (std::vector<std::string>{dir.File("f1.kvq"), dir.File("f2.kvq"),
                                                  dir.File("f3.kvq"), dir.File("f4.kvq")}));
  EXPECT_EQ(summary.status.code(), ErrorCode::kNotFound);
  // The kept output is included in frames_written, so 3 written and 1 kept means two new files.
  EXPECT_EQ(summary.frames_written, 3);
  EXPECT_EQ(summary.outputs_kept, 1);
  EXPECT_EQ(step.stored, 3) << "a kept output's frame is still made";
  EXPECT_EQ(ReadFileBytes(dir.File("out/f2.zrt")), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(ReadFileBytes(dir.File("out/f3.zrt")), (Bytes{'3', ':', 0x11, 0x11, 0x11}));
  EXPECT_FALSE(Exists(dir.File("f1.zrt")) || Exists(dir.File("out/f0.zrt")));

  // The output folder replaces the input's "a/", and the decoder's underscore and lower-case
  // extension are added after the number. The pattern's own extension may be in any case but must
  // belong to the row; a wrong one or a second number field gives no names.
  const std::optional<SequenceNames> names =
      SequenceNames::For(kDecoderRow, "a/clip%04d.ZRT", options);
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(names->Input(7), "a/clip0007.ZRT");
  EXPECT_EQ(names->Output(7), dir.File("out/clip0007_.s12"));
  EXPECT_FALSE(SequenceNames::For(kDecoderRow, "clip%04d.kvq", options).has_value());
  EXPECT_FALSE(SequenceNames::For(kDecoderRow, "clip%d%d.zrt", options).has_value());
}

// A front end that refuses a suspect input ends the run before that frame.
class RefusingUi : public RecordingUi {
 public:
  using RecordingUi::RecordingUi;
  bool AcceptInput(std::string_view input_name, std::string_view problem) override {
    // Both views are copied into a string, as they need not outlive the call.
    refused.emplace_back(std::string(input_name) + ": " + std::string(problem));
    // Returning false ends the run; the loop does not go on to the next number.
    return false;
  }
  std::vector<std::string> refused;
};

TEST(RunOptions, RefusedInputEndsTheRunWithNothingWrittenForIt) {
  TempDir dir;
  framegen::WriteS12Sequence(dir.File("c"), framegen::Scene::kMovingShapes, 3);
  // Replaces the middle frame by four bytes that start with "BM", the signature of a BMP file.
  framegen::WriteFileBytes(dir.File("c0001.s12"), Bytes{'B', 'M', 0, 0});
  RefusingUi ui(dir.File("c0000.s12"));
  // The real compression step is used here, not an echo, so the accepting run below also shows
  // that it copes with a four-byte input.
  CompressStep step;
  AllocRegistry registry;
  const RunSummary summary = RunSequence(kCompressorRow, step, ui, registry);
  EXPECT_EQ(ui.refused, (std::vector<std::string>{dir.File("c0001.s12") +
                                                  ": a BMP picture, not an S12 image (s12tool "
                                                  "import converts pictures)"}));
  EXPECT_EQ(summary.status.code(), ErrorCode::kBadInput);
  EXPECT_EQ(summary.file, dir.File("c0001.s12"));
  // Frame 0 was stored before the refusal and stays; frame 2 is a good image but is never reached.
  EXPECT_EQ(summary.frames_written, 1);
  EXPECT_TRUE(Exists(dir.File("c0000.kvq")));
  EXPECT_FALSE(Exists(dir.File("c0001.kvq")) || Exists(dir.File("c0002.kvq")));
  // The dialog's front end takes every input, as the dialogs' own run does.
  RecordingUi accepting(dir.File("c0000.s12"));
  // The same step and registry serve a second run, which starts again at 0000. Nothing refuses the
  // short file this time, so it is converted like the others and all three frames are written.
  const RunSummary all = RunSequence(kCompressorRow, step, accepting, registry);
  EXPECT_EQ(all.frames_written, 3);
}

}  // namespace
}  // namespace kvq
