// The three commands as a Makefile would call them: exit status, messages,
// summary, quiet mode and option checking.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/frame_gen.h"
#include "tests/support/temp_dir.h"

namespace kvq {
namespace {

using Result = testing::CommandResult;

// Runs the programs through a shell on files in a temporary folder. The test framework builds a
// new fixture object for each test, so each test has its own dir_.
class Cli : public ::testing::Test {
 protected:
  // `stdout_to` replaces the file that catches standard output.
  Result Call(const std::string& program, const std::string& arguments,
              const std::string& stdout_to = {}, const std::string& shell_setup = {}) {
    // Without a file argument a program opens its dialog where a display is
    // available; these tests want the command line.
    // English, whatever the locale of the test's caller.
    return testing::RunCommandLine(shell_setup +
                                       "env -u DISPLAY -u WAYLAND_DISPLAY -u LANGUAGE LC_ALL=C " +
                                       testing::ShellQuoted(program) + " " + arguments,
                                   dir_, "/dev/null", stdout_to);
  }
  // Appended piece by piece: GCC 12 misreads "'" + std::string&& as an
  // overlapping copy (-Wrestrict) in optimised builds.
  std::string Quoted(const std::string& name) {
    // Single quotes keep spaces, dollar signs and the like from the shell, so a pattern such as
    // clip%04d.zrt arrives as written. The name itself must hold no single quote, which would end
    // the quoting early.
    std::string text = "'";
    text += dir_.File(name);
    text += '\'';
    return text;
  }

  testing::TempDir dir_;
};

// The figures of a summary line: "NAME: F frames, 589,908 -> 123,456 bytes (4.8:1), 0.4 s".
struct Summary {
  unsigned long frames = 0, in = 0, out = 0;
  // The negative start value lets a check for seconds >= 0 fail when the line could not be parsed.
  double ratio = 0, seconds = -1;
};
// Takes the grouping commas out first, since std::stoul stops at a comma: it would read "589,908"
// as 589. Text without any digit makes it throw, so callers pass non-empty figures.
unsigned long Ungrouped(std::string text) {
  std::erase(text, ',');
  return std::stoul(text);
}
Summary ParseSummary(const std::string& out, const std::string& program) {
  Summary s;
  const std::size_t at = out.find(program + ": ");
  EXPECT_NE(at, std::string::npos) << out;
  // EXPECT_NE records a failure but goes on, so this return is what keeps npos from being used as
  // an offset into the text.
  if (at == std::string::npos) return s;
  // The width of 31 leaves room for the terminating null in the 32-byte buffers. The literal word
  // "frames" means that a summary of a single frame does not match this format.
  const std::string format = program + ": %lu frames, %31[0-9,] -> %31[0-9,] bytes (%lf:1), %lf s";
  char in[32] = "", written[32] = "";
  EXPECT_EQ(
      std::sscanf(out.c_str() + at, format.c_str(), &s.frames, in, written, &s.ratio, &s.seconds),
      5)
      << out;
  // A scan that stopped early leaves the buffer empty; skipping it reports the failed scan above
  // instead of an exception from std::stoul.
  if (in[0] != '\0') s.in = Ungrouped(in);
  if (written[0] != '\0') s.out = Ungrouped(written);
  return s;
}

// The programs run in chain order, since each reads the files that the one before it wrote. The
// byte counts of the first and last summaries are then compared.
TEST_F(Cli, ChainRunsEndToEndAndReportsEachProgram) {
  framegen::WriteS12Sequence(dir_.File("clip"), framegen::Scene::kMovingShapes, 3);
  // The last frame is named, yet three frames are expected: any frame's name stands for the whole
  // sequence.
  Result r = Call(KVQPACK_PATH, "-t 12 " + Quoted("clip0002.s12"));
  EXPECT_EQ(r.status, 0) << r.err;
  // Three images of 49,159 bytes each: 7 bytes of header and 192 rows of 256 bytes.
  EXPECT_NE(r.out.find("kvqpack: 3 frames, 147,477 -> "), std::string::npos) << r.out;
  const Summary packed = ParseSummary(r.out, "kvqpack");
  EXPECT_EQ(packed.in, 147477u);
  EXPECT_GE(packed.seconds, 0.0);
  // Images against streams, so the compressor and the decoder report one ratio.
  const double image_to_stream = static_cast<double>(packed.in) / static_cast<double>(packed.out);
  // The ratio is printed with one decimal, so rounding alone can move it by up to 0.05.
  EXPECT_NEAR(packed.ratio, image_to_stream, 0.05) << r.out;
  // The normal end of a sequence is no error: only the summary says how it went.
  EXPECT_EQ(r.err, "");

  r = Call(KVQ2ZRT_PATH, Quoted("clip0000.kvq"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("kvq2zrt: 3 frames"), std::string::npos) << r.out;
  // The quiet run comes first and the decoder then runs again for its summary, writing the same
  // output names a second time.
  r = Call(ZRT2YJK_PATH, "-q " + Quoted("clip0000.zrt"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "") << "quiet and successful: nothing to say";
  EXPECT_EQ(framegen::ReadFileBytes(dir_.File("clip0002_.s12")).size(), 49159u);
  r = Call(ZRT2YJK_PATH, Quoted("clip0000.zrt"));
  const Summary decoded = ParseSummary(r.out, "zrt2yjk");
  // The decoder reads as many bytes as the compressor wrote, so the step between them must keep
  // the total stream length.
  EXPECT_EQ(decoded.in, packed.out);
  EXPECT_NEAR(decoded.ratio, image_to_stream, 0.05) << r.out;
}

// Packs one sequence twice, once named by its last frame and once by a printf pattern, and wants
// identical ROM files. The chain's first two programs prepare the ZRT frames.
TEST_F(Cli, RomTakesTheSequenceByAnyFrameNameOrAPattern) {
  framegen::WriteS12Sequence(dir_.File("clip"), framegen::Scene::kMovingShapes, 3);
  ASSERT_EQ(Call(KVQPACK_PATH, "-q " + Quoted("clip0000.s12")).status, 0);
  ASSERT_EQ(Call(KVQ2ZRT_PATH, "-q " + Quoted("clip0000.kvq")).status, 0);
  Result r = Call(KVQROM_PATH, Quoted("clip0002.zrt") + " " + Quoted("by_name.rom"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("kvqrom: 3 frames"), std::string::npos) << r.out;
  r = Call(KVQROM_PATH, "-q " + Quoted("clip%04d.zrt") + " " + Quoted("by_pattern.rom"));
  EXPECT_EQ(r.status, 0) << r.err;
  const auto rom = framegen::ReadFileBytes(dir_.File("by_name.rom"));
  // Two empty files would also compare equal, so the first ROM must have content before the
  // comparison means anything.
  EXPECT_FALSE(rom.empty());
  EXPECT_EQ(framegen::ReadFileBytes(dir_.File("by_pattern.rom")), rom);
  // The extension is looked up as spelled, as the chain's programs do.
  r = Call(KVQROM_PATH, "-q " + Quoted("clip0000.ZRT") + " " + Quoted("upper.rom"));
  // This relies on a file system that tells upper from lower case; elsewhere the name would open
  // clip0000.zrt.
  EXPECT_EQ(r.status, 1) << "no clip0000.ZRT exists";
  EXPECT_NE(r.err.find("clip0000.ZRT: cannot read the first frame"), std::string::npos) << r.err;
}

// Every frame is read and checked before anything is packed: a frame cut
// short, empty or with bytes after its last tile is named, and no ROM is
// written.
TEST_F(Cli, RomRefusesATruncatedOrDamagedFrameAndNamesIt) {
  framegen::WriteS12Sequence(dir_.File("clip"), framegen::Scene::kMovingShapes, 3);
  ASSERT_EQ(Call(KVQPACK_PATH, "-q " + Quoted("clip0000.s12")).status, 0);
  ASSERT_EQ(Call(KVQ2ZRT_PATH, "-q " + Quoted("clip0000.kvq")).status, 0);
  const auto frame = framegen::ReadFileBytes(dir_.File("clip0001.zrt"));
  // The first case below cuts three bytes off the end, which needs a frame at least that long.
  ASSERT_GT(frame.size(), 10u);
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* in_err;
  };
  // The first case loses its last three bytes and the second is an empty file. Each message must
  // begin with the name of the frame at fault, not with that of the frame given on the command
  // line.
  const Case cases[] = {
      {{frame.begin(), frame.end() - 3}, "clip0001.zrt: truncated: its tiles need"},
      {{}, "clip0001.zrt: empty: a frame has 96 bytes at least"},
  };
  for (const Case& c : cases) {
    // The middle frame is replaced while the command names frame 0, so the fault has to be found
    // by reading on through the sequence.
    framegen::WriteFileBytes(dir_.File("clip0001.zrt"), c.bytes);
    const Result r = Call(KVQROM_PATH, Quoted("clip0000.zrt") + " " + Quoted("cut.rom"));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.in_err), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no ROM written"), std::string::npos) << r.err;
    // The cases share one output name, so a ROM left by an earlier case would also be noticed
    // here.
    EXPECT_FALSE(std::filesystem::exists(dir_.File("cut.rom")));
  }
  // The opposite fault: the tiles are complete but three bytes follow. The message must give both
  // figures, the length the tiles take and the length of the file, which is 3 more.
  auto longer = frame;
  longer.insert(longer.end(), {1, 2, 3});
  framegen::WriteFileBytes(dir_.File("clip0001.zrt"), longer);
  const Result r = Call(KVQROM_PATH, Quoted("clip0000.zrt") + " " + Quoted("cut.rom"));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(
      r.err.find("clip0001.zrt: damaged: its tiles end after " + std::to_string(frame.size()) +
                 " of its " + std::to_string(frame.size() + 3) + " bytes"),
      std::string::npos)
      << r.err;
}

// --max-size is a limit: the frames that fit are packed and the rest told.
TEST_F(Cli, RomPacksTheFramesThatFitTheSizeGiven) {
  // Noise codes to large frames, so four of them are enough to pass the limits set below.
  framegen::WriteS12Sequence(dir_.File("noise"), framegen::Scene::kNoise, 4);
  ASSERT_EQ(Call(KVQPACK_PATH, "-q -t 0 " + Quoted("noise0000.s12")).status, 0);
  ASSERT_EQ(Call(KVQ2ZRT_PATH, "-q " + Quoted("noise0000.kvq")).status, 0);
  Result r =
      Call(KVQROM_PATH, "--max-size 100 " + Quoted("noise0000.zrt") + " " + Quoted("small.rom"));
  EXPECT_EQ(r.status, 0) << r.err;
  // The limit of 100 KB is no ROM size itself; the ROM gets the smaller size of 64 KB, which is
  // 65536 bytes.
  EXPECT_EQ(framegen::ReadFileBytes(dir_.File("small.rom")).size(), 65536u);
  // The extra size is the difference of the two ROM sizes: 256 KB - 64 KB = 192 KB.
  EXPECT_NE(r.err.find("kvqrom: only 1 of 4 frames fit in 64 KB; all of them need a ROM of 256 KB, "
                       "192 KB more"),
            std::string::npos)
      << r.err;
  // A looping ROM's record counts too (two noise frames' restart writes every
  // tile the VDP does not copy: 23 KB).
  r = Call(KVQROM_PATH,
           "--loop --max-size 128 " + Quoted("noise0000.zrt") + " " + Quoted("small.rom"));
  EXPECT_EQ(r.status, 0) << r.err;
  // Here the limit is itself a ROM size, so the difference is 256 KB - 128 KB = 128 KB. The output
  // of the run before is replaced.
  EXPECT_NE(r.err.find("kvqrom: only 2 of 4 frames fit in 128 KB with their loop record; all of "
                       "them need a ROM of 256 KB, 128 KB more"),
            std::string::npos)
      << r.err;
  r = Call(KVQROM_PATH, "-V");
  EXPECT_EQ(r.status, 0);
  // rfind with position 0 can match at the start only, so this checks that the output begins with
  // the program's name.
  EXPECT_EQ(r.out.rfind("kvqrom ", 0), 0u) << r.out;
  // Without --max-size all four frames are packed, at the 256 KB that both messages above named as
  // the size needed.
  r = Call(KVQROM_PATH, "--loop --fps 29.97 " + Quoted("noise0000.zrt") + " " + Quoted("a.rom"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("kvqrom: 4 frames, 256 KB ROM (ASCII16), 29.97 fps, looping"),
            std::string::npos)
      << r.out;
}

// Runs each command line of the table and compares the exit status and a part of the error text.
// Status 1 stands for a run that failed on its files, status 2 for a command line that was
// refused.
TEST_F(Cli, ExitStatusTellsUsageAndFailuresApart) {
  struct Case {
    const char* program;
    std::string arguments;
    int status;
    // An empty text is found in any output, so such a case checks the status alone.
    std::string in_err;
  };
  // No input file is made for this test. The cases with status 2 therefore also show that the
  // arguments are refused before a missing frame is noticed, which would give 1. The tolerance
  // 44385 is one past the limit of 44384 in either direction.
  const Case cases[] = {
      {KVQPACK_PATH, Quoted("none0000.s12"), 1, "none0000.s12: file not found"},
      {KVQPACK_PATH, Quoted("clip0000.png"), 2, "clip0000.png names no frame of S12 files"},
      {KVQ2ZRT_PATH, Quoted("clip0000.s12"), 2, "names no frame of KVQ files"},
      {ZRT2YJK_PATH, Quoted("clip0000.kvq"), 2, "names no frame of ZRT files"},
      {KVQPACK_PATH, Quoted("clip%d%d.s12"), 2, "names no frame of S12 files"},
      {KVQPACK_PATH, Quoted("clip%04d.kvq"), 2, "names no frame of S12 files"},
      {KVQPACK_PATH, "-", 2, "'-' cannot stand for a sequence"},
      {ZRT2YJK_PATH, "-", 2, "'-' cannot stand for a sequence"},
      {KVQPACK_PATH, "-o " + Quoted("nowhere") + " " + Quoted("a0000.s12"), 2,
       "--output-dir " + dir_.File("nowhere") + ": no such folder"},
      {KVQPACK_PATH, "--first 10000 " + Quoted("a0000.s12"), 2, "--first"},
      {KVQ2ZRT_PATH, "--strict " + Quoted("a0000.kvq"), 2, "--strict"},
      {KVQPACK_PATH, "-t 44385 " + Quoted("a0000.s12"), 2, "'44385' is not in range"},
      {KVQPACK_PATH, "--tolerance=-44385 " + Quoted("a0000.s12"), 2, "'-44385' is not in range"},
      {KVQPACK_PATH, "-t 99999999999999999999 " + Quoted("a0000.s12"), 2, "not in range"},
      {KVQPACK_PATH, "-t eight " + Quoted("a0000.s12"), 2, "'eight' is not a number"},
      {KVQPACK_PATH, "-t abc " + Quoted("a0000.s12"), 2, "'abc' is not a number"},
      {KVQPACK_PATH, "-t 0x10 " + Quoted("a0000.s12"), 2, "'0x10' is not a number"},
      {KVQPACK_PATH, "-t 12abc " + Quoted("a0000.s12"), 2, "'12abc' is not a number"},
      {KVQPACK_PATH, "-t 1e3 " + Quoted("a0000.s12"), 2, "'1e3' is not a number"},
      {KVQPACK_PATH, "-t '' " + Quoted("a0000.s12"), 2, "'' is not a number"},
      {KVQPACK_PATH, "-t - " + Quoted("a0000.s12"), 2, "'-' is not a number"},
      {KVQPACK_PATH, "", 2, "FILE"},  // no display and no argument: usage
      {KVQ2ZRT_PATH, "", 2, "FILE"},
      {ZRT2YJK_PATH, "", 2, "FILE"},
      // Taken for an option: the message says so, and how to pass such a name.
      {KVQPACK_PATH, "-x0000.s12", 2,
       "kvqpack: unknown option -x0000.s12 (a file name that starts with a dash goes after --)"},
      {ZRT2YJK_PATH, "-q -x0000.zrt", 2, "zrt2yjk: unknown option -x0000.zrt"},
      {KVQ2ZRT_PATH, "-t 8 " + Quoted("a0000.kvq"), 2, "-t"},
      {ZRT2YJK_PATH, Quoted("a0000.zrt") + " " + Quoted("b0000.zrt"), 2, ""},
      // kvqrom names its frames by the same rules, and a pattern is never a format string.
      {KVQROM_PATH, Quoted("a.zrt") + " " + Quoted("a.rom"), 2, "give a ZRT file of the sequence"},
      {KVQROM_PATH, Quoted("clip%s%n.zrt") + " " + Quoted("a.rom"), 2, "pattern needs %d"},
      {KVQROM_PATH, Quoted("clip%d%d.zrt") + " " + Quoted("a.rom"), 2, "more than one %d"},
      {KVQROM_PATH, "--fps 0 " + Quoted("a0000.zrt") + " " + Quoted("a.rom"), 2, "--fps 0: give"},
      {KVQROM_PATH, "--fps 61 " + Quoted("a0000.zrt") + " " + Quoted("a.rom"), 2, "up to 60"},
      {KVQROM_PATH, "--fps 2x " + Quoted("a0000.zrt") + " " + Quoted("a.rom"), 2, "--fps 2x"},
      {KVQROM_PATH, "--max-size 16 " + Quoted("a0000.zrt") + " " + Quoted("a.rom"), 2,
       "--max-size"},
      {KVQROM_PATH, "-n 2 " + Quoted("a0000.zrt") + " " + Quoted("a.rom"), 2, "-n"},
      {KVQROM_PATH, Quoted("a0000.zrt"), 2, "OUTPUT"},
      {KVQROM_PATH, Quoted("a0000.zrt") + " " + Quoted("a.rom") + " " + Quoted("b.rom"), 2,
       "b.rom"},
  };
  // The expectations do not stop the loop, and each prints its program and arguments, so one run
  // shows every case that fails.
  for (const Case& c : cases) {
    const Result r = Call(c.program, c.arguments);
    EXPECT_EQ(r.status, c.status) << c.program << " " << c.arguments << "\n" << r.err;
    EXPECT_NE(r.err.find(c.in_err), std::string::npos) << c.program << " " << c.arguments << "\n"
                                                       << r.err;
  }
}

// Every bit pattern is some frame, so a stream file of the wrong length is
// still converted, with a warning (even when quiet) that names the file and
// how many bytes its tiles lacked or left over.
TEST_F(Cli, StreamOfTheWrongLengthIsConvertedWithAWarning) {
  // A single frame is enough, since the warnings concern the length of one file.
  framegen::WriteS12Sequence(dir_.File("clip"), framegen::Scene::kMovingShapes, 1);
  ASSERT_EQ(Call(KVQPACK_PATH, "-q " + Quoted("clip0000.s12")).status, 0);
  ASSERT_EQ(Call(KVQ2ZRT_PATH, "-q " + Quoted("clip0000.kvq")).status, 0);
  const std::vector<std::uint8_t> kvq = framegen::ReadFileBytes(dir_.File("clip0000.kvq"));
  const std::vector<std::uint8_t> zrt = framegen::ReadFileBytes(dir_.File("clip0000.zrt"));
  // The cut below takes ten bytes off the end, so the stream must be longer than that.
  ASSERT_GT(kvq.size(), 100u);
  // The vector is taken by value, so the caller's stream stays whole for the other cases. The
  // added bytes are not zero, unlike what a reader fills in past the end.
  auto longer = [](std::vector<std::uint8_t> bytes, std::size_t extra) {
    bytes.resize(bytes.size() + extra, 0x5A);
    return bytes;
  };
  const std::vector<std::uint8_t> cut(kvq.begin(), kvq.end() - 10);
  // All zero bits: every tile changed, every run absolute and flat.
  const std::string empty_taken = "0 bytes, 23424 short of the 23424 that its 768 tiles take";
  struct Case {
    bool transcoder;   // else the decoder
    const char* name;  // of the input, NAME0000.ext
    std::vector<std::uint8_t> bytes;
    std::string in_err;       // empty: no warning at all
    // Zero skips the check of the ZRT length. The decoder cases use it because they write no ZRT,
    // and the cut stream because its length is not known beforehand.
    std::size_t kvq_for_zrt;  // for kvq2zrt, the ZRT length: the bytes the tiles took
  };
  // Each case has its own file name, so the outputs stay side by side and the one of the cut
  // stream can be measured after the loop. For that case the text ends after the file's length, as
  // the rest depends on how the bits read on.
  const Case cases[] = {
      {true, "whole0000.kvq", kvq, "", kvq.size()},
      {true, "empty0000.kvq", {}, empty_taken, 23424},
      {true, "long0000.kvq", longer(kvq, 5),
       std::to_string(kvq.size() + 5) + " bytes, 5 left over after the " +
           std::to_string(kvq.size()) + " that its 768 tiles take; they were not read",
       kvq.size()},
      {true, "cut0000.kvq", cut, std::to_string(cut.size()) + " bytes, ", 0},
      {false, "whole0000.zrt", zrt, "", 0},
      {false, "empty0000.zrt", {}, empty_taken, 0},
      {false, "long0000.zrt", longer(zrt, 7),
       std::to_string(zrt.size() + 7) + " bytes, 7 left over after the " +
           std::to_string(zrt.size()) + " that its 768 tiles take",
       0},
  };
  for (const Case& c : cases) {
    framegen::WriteFileBytes(dir_.File(c.name), c.bytes);
    const Result r = Call(c.transcoder ? KVQ2ZRT_PATH : ZRT2YJK_PATH, "-q " + Quoted(c.name));
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
    // A stream of the right length must leave standard error empty, not merely free of this
    // warning.
    if (c.in_err.empty()) {
      EXPECT_EQ(r.err, "") << c.name;
      continue;
    }
    const std::string program = c.transcoder ? "kvq2zrt" : "zrt2yjk";
    // The text is matched from the program name through the full path, so a warning that names
    // another file does not pass.
    EXPECT_NE(r.err.find(program + ": warning: " + dir_.File(c.name) + ": " + c.in_err),
              std::string::npos)
        << r.err;
    // The ZRT is as long as the bytes the tiles took, not as the input: 23424 for the empty file,
    // and the length of the whole stream when five bytes were left over.
    if (c.transcoder && c.kvq_for_zrt > 0) {
      std::string out = c.name;
      // Swaps the three letters of the extension: long0000.kvq becomes long0000.zrt.
      out.replace(out.size() - 3, 3, "zrt");
      EXPECT_EQ(framegen::ReadFileBytes(dir_.File(out)).size(), c.kvq_for_zrt) << c.name;
    }
  }
  // A cut stream reads on into zero bits, so its tiles take however many
  // bytes those bits say; the warning names that count, which is the ZRT's length.
  const std::size_t cut_taken = framegen::ReadFileBytes(dir_.File("cut0000.zrt")).size();
  // The subtraction below is unsigned and would wrap to a huge number if the tiles took less than
  // the cut file holds.
  ASSERT_GT(cut_taken, cut.size());
  // Converted a second time because the expected text needs the length of the first run's output.
  const Result again = Call(KVQ2ZRT_PATH, "-q " + Quoted("cut0000.kvq"));
  EXPECT_NE(again.err.find(std::to_string(cut_taken - cut.size()) + " short of the " +
                           std::to_string(cut_taken)),
            std::string::npos)
      << again.err;
}

// A missing first frame is a failure, whereas a missing later frame ends the sequence normally.
// The quiet option must not hide it.
TEST_F(Cli, FailureIsReportedEvenWhenQuiet) {
  const Result r = Call(KVQ2ZRT_PATH, "-q " + Quoted("missing0000.kvq"));
  EXPECT_EQ(r.status, 1);
  // The whole of standard error is compared, newline included, so any additional line fails the
  // test.
  EXPECT_EQ(r.err, "kvq2zrt: " + dir_.File("missing0000.kvq") + ": file not found\n")
      << "no frame at all is no normal end";
}

// Runs the three programs on a sequence and checks that the last one wrote its frames.
class OddNames : public Cli {
 protected:
  // setup is shell text put before the command, prefix is option text put before the file name,
  // and base is the path without its number and extension. The names are quoted here by hand
  // because Quoted would put the test folder in front of them.
  void Chain(const std::string& setup, const std::string& prefix, const std::string& base,
             int frames, const std::string& decoded_folder) {
    // Only the first pair spells out its type, and the braces after it take it over. The order is
    // that of the chain: each program reads what the one before it wrote.
    for (const auto& [program, extension] :
         {std::pair{KVQPACK_PATH, ".s12"}, {KVQ2ZRT_PATH, ".kvq"}, {ZRT2YJK_PATH, ".zrt"}}) {
      const Result r =
          Call(program, "-q " + prefix + "'" + base + "0000" + extension + "'", {}, setup);
      EXPECT_EQ(r.status, 0) << program << " " << base << "\n" << r.err;
    }
    // For a base without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole base is
    // used. With base "-x" and two frames the name ends in "/-x0001_.s12".
    const std::string last =
        decoded_folder + "/" + base.substr(base.rfind('/') + 1) + NumberText(frames - 1) + "_.s12";
    // file_size throws when the file does not exist, so a missing last frame fails the test as
    // well.
    EXPECT_EQ(std::filesystem::file_size(last), 49159u) << last;
  }
  // Adding 10000 and dropping the first digit pads to four digits: 7 gives 10007 and then "0007".
  // This holds for 0 to 9999.
  static std::string NumberText(int i) { return std::to_string(10000 + i).substr(1); }
};

TEST_F(OddNames, SpacesJapaneseAndALeadingDash) {
  // Both a folder and the files in it carry spaces and Japanese characters, so the directory part
  // of the path is tested along with the name.
  const std::string folder = dir_.File("my clips/日本語 フォルダ");
  std::filesystem::create_directories(folder);
  framegen::WriteS12Sequence(folder + "/アニメ 動画", framegen::Scene::kMovingShapes, 2);
  Chain({}, {}, folder + "/アニメ 動画", 2, folder);

  framegen::WriteS12Sequence(dir_.File("-x"), framegen::Scene::kStill, 2);
  // The shell changes into the folder first, because a full path would begin with a slash and not
  // with the dash under test. The "--" ends the options, so the name is not read as one.
  Chain("cd '" + dir_.path() + "' && ", "-- ", "-x", 2, dir_.path());
}

TEST_F(OddNames, PathsUpToTheSystemsLimit) {
  // Folders of long names down to where the decoder's output, the longest
  // name of the chain, is exactly the longest path the system takes.
  const std::string leaf = "c0000_.s12";
  // PATH_MAX counts the terminating null, so the longest path has PATH_MAX - 1 bytes.
  std::string folder = dir_.path();
  // Adds folders of 200 bytes as long as one more still leaves room for the slash and the leaf.
  while (folder.size() + 1 + 200 + 1 + leaf.size() < PATH_MAX - 1) {
    folder += "/" + std::string(200, 'd');
  }
  // The last folder fills what remains; the 2 stands for the slashes on either side of it. It is
  // at most 200 bytes long, because the loop stopped when another 200 no longer fitted, and so
  // stays within the limit for a single name.
  folder += "/" + std::string(PATH_MAX - 1 - folder.size() - 2 - leaf.size(), 'e');
  std::filesystem::create_directories(folder);
  // Confirms the arithmetic before any file is made: a folder one byte shorter would leave the
  // limit untested.
  ASSERT_EQ(folder.size() + 1 + leaf.size(), static_cast<std::size_t>(PATH_MAX - 1));
  framegen::WriteS12Sequence(folder + "/c", framegen::Scene::kStill, 2);
  Chain({}, {}, folder + "/c", 2, folder);

  // A path one byte over the limit cannot even be opened; the run says so.
  const std::string too_long =
      folder + "/" + std::string(PATH_MAX - folder.size() - 9, 'f') + "0000.s12";
  // The 9 covers the slash and the eight characters of "0000.s12". The path is PATH_MAX bytes
  // long, so its terminating null no longer fits.
  ASSERT_EQ(too_long.size(), static_cast<std::size_t>(PATH_MAX));
  const Result r = Call(KVQPACK_PATH, "'" + too_long + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot open the file"), std::string::npos) << r.err;
}

// The inputs are links in one folder to files in another. The outputs are expected next to the
// links, under the links' names.
TEST_F(OddNames, SymbolicLinkToTheFirstFrame) {
  std::filesystem::create_directory(dir_.File("store"));
  framegen::WriteS12Sequence(dir_.File("store/take"), framegen::Scene::kMovingShapes, 2);
  // A relative target is resolved from the folder that holds the link, so it starts at "store" and
  // not at the test's working directory.
  std::filesystem::create_symlink("store/take0000.s12", dir_.File("link0000.s12"));
  std::filesystem::create_symlink("store/take0001.s12", dir_.File("link0001.s12"));
  Chain({}, {}, dir_.File("link"), 2, dir_.path());
  // The program must have written a regular file of its own.
  EXPECT_FALSE(std::filesystem::is_symlink(dir_.File("link0000.kvq")));
}

// Leading zeros do not make octal, as in the dialog's box: each spelling codes
// exactly like the plain decimal number, and not like the octal reading.
TEST_F(Cli, ToleranceIsReadAsDecimal) {
  framegen::WriteS12Sequence(dir_.File("m"), framegen::Scene::kMovingShapes, 1);
  // Each call writes the same m0000.kvq and returns its bytes, so results have to be copied out
  // before the next call, as the return value does.
  auto packed = [&](const std::string& option) {
    EXPECT_EQ(Call(KVQPACK_PATH, "-q " + option + " " + Quoted("m0000.s12")).status, 0) << option;
    return framegen::ReadFileBytes(dir_.File("m0000.kvq"));
  };
  const std::vector<std::uint8_t> ten = packed("-t 10");
  // Octal 010 is 8. If both tolerances gave the same stream, an octal reading would pass the loop
  // below unnoticed.
  ASSERT_NE(packed("-t 8"), ten) << "the scene must tell 8 from 10";
  // The quotes around ' 10' are for the shell, so that the space reaches the program as part of
  // the value.
  for (const char* option : {"-t 010", "-t +10", "-t 0010", "-t ' 10'", "--tolerance=010"}) {
    EXPECT_EQ(packed(option), ten) << option;
  }
  EXPECT_EQ(packed("-t 08"), packed("-t 8")) << "08 is eight, not a bad octal number";
  // The sign comes before the zeros here, so a negative number must also be read as decimal.
  EXPECT_EQ(packed("-t -010"), packed("-t -10"));
}

TEST_F(Cli, ToleranceLimitsAreAcceptedAndHelpAndVersionSucceed) {
  framegen::WriteS12Sequence(dir_.File("b"), framegen::Scene::kBlack, 1);
  // The two ends of the accepted range; one step further, 44385 and -44385, is refused as a usage
  // error.
  EXPECT_EQ(Call(KVQPACK_PATH, "-q -t -44384 " + Quoted("b0000.s12")).status, 0);
  EXPECT_EQ(Call(KVQPACK_PATH, "-q --tolerance 44384 " + Quoted("b0000.s12")).status, 0);
  Result r = Call(KVQPACK_PATH, "--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--tolerance"), std::string::npos) << r.out;
  r = Call(ZRT2YJK_PATH, "--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("zrt2yjk "), std::string::npos) << r.out;
}

TEST_F(Cli, OutputThatCannotReachStandardOutputFails) {
  framegen::WriteS12Sequence(dir_.File("b"), framegen::Scene::kBlack, 1);
  // On Linux each write to /dev/full fails with ENOSPC. The output may be buffered, so the failure
  // can surface as late as the final flush, and the program has to check for it there too.
  Result r = Call(KVQPACK_PATH, Quoted("b0000.s12"), "/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("kvqpack: standard output: " + std::string(std::strerror(ENOSPC))),
            std::string::npos)
      << r.err;
  // Help text goes to standard output as well, so losing it must also count as a failure.
  r = Call(KVQ2ZRT_PATH, "--help", "/dev/full");
  EXPECT_EQ(r.status, 1) << r.err;
  // Nothing to print, nothing lost.
  EXPECT_EQ(Call(KVQPACK_PATH, "-q " + Quoted("b0000.s12"), "/dev/full").status, 0);
}

TEST_F(Cli, HugeInputIsCountedWholeButReadOnlyAsFarAsAFrameGoes) {
  // Two equal pictures: one keeps its normal length as the reference, the other is stretched
  // below.
  framegen::WriteS12Sequence(dir_.File("a"), framegen::Scene::kMovingShapes, 1);
  framegen::WriteS12Sequence(dir_.File("b"), framegen::Scene::kMovingShapes, 1);
  // Sparse: zero bytes after the picture, as the zero fill gives a short file.
  std::filesystem::resize_file(dir_.File("b0000.s12"), 2ull << 30);
  Result r = Call(KVQPACK_PATH, Quoted("b0000.s12"));
  EXPECT_EQ(r.status, 0) << r.err;
  // 2 GiB is 2,147,483,648 bytes, one more than a signed 32-bit integer can hold, so a narrower
  // counter would show here. The summary counts the file's full size although the picture takes a
  // small part of it.
  EXPECT_NE(r.out.find("1 frame, 2,147,483,648 -> "), std::string::npos) << r.out;
  ASSERT_EQ(Call(KVQPACK_PATH, "-q " + Quoted("a0000.s12")).status, 0);
  // The bytes after the picture must not change the result, so both inputs give the same stream.
  EXPECT_EQ(framegen::ReadFileBytes(dir_.File("b0000.kvq")),
            framegen::ReadFileBytes(dir_.File("a0000.kvq")));
}

TEST_F(Cli, FullDiskPartWayLeavesTheEarlierRunsOutput) {
  // Frames 0 and 1 code to a few hundred bytes, frame 2 to far more than the limit.
  framegen::WriteS12Sequence(dir_.File("c"), framegen::Scene::kBlack, 2);
  // Written as frame 2 of the same sequence, so two small frames succeed before the large one
  // reaches the file size limit.
  framegen::WriteFileBytes(dir_.File("c0002.s12"),
                           framegen::MakeS12Frame(framegen::Scene::kNoise, 2));
  // Stands for the output of an earlier run. It must survive, so a failed write may not have
  // opened or shortened the target file.
  framegen::WriteFileBytes(dir_.File("c0002.kvq"), {'o', 'l', 'd'});
  // 20 blocks of 512 bytes; the signal is ignored so the write reports EFBIG.
  const Result r = Call(KVQPACK_PATH, Quoted("c0000.s12"), {}, "trap '' XFSZ; ulimit -f 20; ");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(std::strerror(EFBIG)), std::string::npos) << r.err;
  // The summary is still printed after the failure and counts the two frames that were finished.
  EXPECT_NE(r.out.find("2 frames"), std::string::npos) << r.out;
  // Had the new frame been written straight over the old file, these three bytes would be gone or
  // followed by part of the stream.
  EXPECT_EQ(framegen::ReadFileBytes(dir_.File("c0002.kvq")),
            (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  // The folder is searched for files whose names begin with ".kvqtools": a failed run has to
  // remove its temporary file too.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().filename().string().rfind(".kvqtools", 0), std::string::npos)
        << "temporary file left: " << entry.path();
  }
}

TEST_F(Cli, OutputNameTooLongSaysSo) {
  // The longest name a folder takes; the decoder's output is one byte longer.
  const std::string name = std::string(NAME_MAX - 8, 'z') + "0000.zrt";
  // An empty stream is still decoded, with a warning, so the run gets as far as creating its
  // output and fails there, not at the input.
  framegen::WriteFileBytes(dir_.File(name), {});
  const Result r = Call(ZRT2YJK_PATH, Quoted(name));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot create the file: " + std::string(std::strerror(ENAMETOOLONG))),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace kvq

namespace kvq {
namespace {

// The command line beyond the dialog's run: another first number, printf
// patterns, an output folder, kept outputs, checked S12 inputs, the
// messages' language.
class CommandLine : public Cli {
 protected:
  std::vector<std::uint8_t> Bytes(const std::string& name) {
    return framegen::ReadFileBytes(dir_.File(name));
  }
  bool Exists(const std::string& name) { return std::filesystem::exists(dir_.File(name)); }
  // Frames clip0001.s12 .. clip0003.s12, numbered as ffmpeg numbers them.
  void WriteFromOne(const std::string& base) {
    // The generator numbers its files from 0, so they are written under another name and moved up
    // by one: tmp0000.s12 becomes clip0001.s12. The pictures are those of a sequence that starts
    // at 0.
    framegen::WriteS12Sequence(dir_.File("tmp"), framegen::Scene::kMovingShapes, 3);
    for (int i = 0; i < 3; ++i) {
      std::filesystem::rename(dir_.File("tmp000" + std::to_string(i) + ".s12"),
                              dir_.File(base + "000" + std::to_string(i + 1) + ".s12"));
    }
  }
};

// Without --first a sequence begins at 0, even when the file named is number 1. The first run must
// fail and point to the option; the second uses it.
TEST_F(CommandLine, SequenceFromOneIsNamedInTheMessageAndTakenWithFirst) {
  WriteFromOne("clip");
  Result r = Call(KVQPACK_PATH, Quoted("clip0001.s12"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(dir_.File("clip0000.s12") + ": file not found"), std::string::npos) << r.err;
  // The hint names both files, the one that was looked for and the one that exists, so the user
  // can see why the start was wrong.
  EXPECT_NE(r.err.find(dir_.File("clip0000.s12") + " does not exist, but " +
                       dir_.File("clip0001.s12") + " does"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("--first 1"), std::string::npos) << r.err;

  // Frame 2 is named but the run starts at 1, since --first sets the beginning and the name only
  // identifies the sequence.
  r = Call(KVQPACK_PATH, "--first 1 " + Quoted("clip0002.s12"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("kvqpack: 3 frames"), std::string::npos) << r.out;
  // The outputs keep the numbers of their inputs: they run from 0001 to 0003, and no 0000 appears.
  EXPECT_TRUE(!Exists("clip0000.kvq") && Exists("clip0001.kvq") && Exists("clip0003.kvq"));
  // The first frame is coded against black, whatever its number.
  framegen::WriteS12Sequence(dir_.File("zero"), framegen::Scene::kMovingShapes, 3);
  ASSERT_EQ(Call(KVQPACK_PATH, "-q " + Quoted("zero0000.s12")).status, 0);
  // Frame 1 of this sequence shows the same picture as frame 0 of the other, so the streams match
  // with the numbers shifted by one.
  EXPECT_EQ(Bytes("clip0001.kvq"), Bytes("zero0000.kvq"));
  EXPECT_EQ(Bytes("clip0003.kvq"), Bytes("zero0002.kvq"));
}

// A chain with plain names from 0 makes the reference files. The same pictures then go through the
// chain as frame1, frame2 and frame3, named by a pattern without padding.
TEST_F(CommandLine, PatternsNameTheFramesOfAllThreePrograms) {
  framegen::WriteS12Sequence(dir_.File("ref"), framegen::Scene::kMovingShapes, 3);
  ASSERT_EQ(Call(KVQPACK_PATH, "-q " + Quoted("ref0000.s12")).status, 0);
  ASSERT_EQ(Call(KVQ2ZRT_PATH, "-q " + Quoted("ref0000.kvq")).status, 0);
  ASSERT_EQ(Call(ZRT2YJK_PATH, "-q " + Quoted("ref0000.zrt")).status, 0);
  for (int i = 0; i < 3; ++i) {  // frame1.s12, frame2.s12, ...: no padding, from 1
    std::filesystem::copy_file(dir_.File("ref000" + std::to_string(i) + ".s12"),
                               dir_.File("frame" + std::to_string(i + 1) + ".s12"));
  }
  // Each pattern but the first names files that the program before it wrote, so the outputs must
  // follow the same unpadded numbering as the inputs.
  for (const auto& [program, pattern] : {std::pair{KVQPACK_PATH, "frame%d.s12"},
                                         {KVQ2ZRT_PATH, "frame%d.kvq"},
                                         {ZRT2YJK_PATH, "frame%d.zrt"}}) {
    const Result r = Call(program, "-q --first 1 " + Quoted(pattern));
    ASSERT_EQ(r.status, 0) << pattern << "\n" << r.err;
  }
  for (int i = 0; i < 3; ++i) {
    // The numbers differ by one: frame1 is compared with ref0000, and frame3 with ref0002.
    const std::string n = std::to_string(i + 1), ref = "ref000" + std::to_string(i);
    EXPECT_EQ(Bytes("frame" + n + ".kvq"), Bytes(ref + ".kvq")) << n;
    EXPECT_EQ(Bytes("frame" + n + ".zrt"), Bytes(ref + ".zrt")) << n;
    EXPECT_EQ(Bytes("frame" + n + "_.s12"), Bytes(ref + "_.s12")) << n;
  }
}

// Covers three things in turn: outputs that go to another folder, existing outputs that are kept,
// and outputs that are replaced when the option is left out.
TEST_F(CommandLine, OutputFolderAndKeptOutputs) {
  std::filesystem::create_directory(dir_.File("in"));
  framegen::WriteS12Sequence(dir_.File("in/clip"), framegen::Scene::kMovingShapes, 3);
  std::filesystem::create_directory(dir_.File("out"));
  Result r = Call(KVQPACK_PATH, "-q -o " + Quoted("out") + " " + Quoted("in/clip0000.s12"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Exists("out/clip0000.kvq") && Exists("out/clip0002.kvq"));
  EXPECT_FALSE(Exists("in/clip0000.kvq"));
  // Here the input folder is also the output folder, and the option is given in its long form.
  r = Call(KVQ2ZRT_PATH, "-q --output-dir " + Quoted("out") + " " + Quoted("out/clip0000.kvq"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Exists("out/clip0002.zrt"));

  // Kept: an existing output stays as it is, the others are written as
  // without the option, since each kept frame is still made.
  const std::vector<std::uint8_t> second = Bytes("out/clip0001.kvq");
  const std::vector<std::uint8_t> third = Bytes("out/clip0002.kvq");
  // Leaves three different situations for the next run: frame 0 has its proper output, frame 1 has
  // one with foreign content, and frame 2 has none.
  framegen::WriteFileBytes(dir_.File("out/clip0001.kvq"), {'o', 'l', 'd'});
  std::filesystem::remove(dir_.File("out/clip0002.kvq"));
  r = Call(KVQPACK_PATH, "--no-clobber -o " + Quoted("out") + " " + Quoted("in/clip0000.s12"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("3 frames"), std::string::npos) << r.out;
  // The kept outputs are frames 0 and 1. They still count among the three frames of the summary.
  EXPECT_NE(r.out.find("2 existing outputs kept"), std::string::npos) << r.out;
  EXPECT_EQ(Bytes("out/clip0001.kvq"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  // Frame 2 comes out as before although the file of frame 1 holds other bytes, so it is coded
  // against the frame made in memory and not against what is on disk.
  EXPECT_EQ(Bytes("out/clip0002.kvq"), third);
  // Without it, outputs are replaced, as a re-run at another tolerance wants.
  ASSERT_EQ(Call(KVQPACK_PATH, "-q -o " + Quoted("out") + " " + Quoted("in/clip0000.s12")).status,
            0);
  // The three marker bytes are gone and the original stream is back, so the default is to
  // overwrite.
  EXPECT_EQ(Bytes("out/clip0001.kvq"), second);
}

// An S12 input that is not one is read all the same, with a warning that
// names the file and what is off (also when quiet); --strict stops there.
TEST_F(CommandLine, S12InputsAreCheckedAndStrictStopsAtTheFirstBadOne) {
  framegen::WriteS12Sequence(dir_.File("good"), framegen::Scene::kMovingShapes, 1);
  const std::vector<std::uint8_t> image = Bytes("good0000.s12");
  // Builds an input from the good image: cut or filled with zeros to the given size, then with its
  // first bytes replaced. The size must be at least the length of those bytes, as the copy does
  // not check it.
  auto with = [&](std::size_t size, std::vector<std::uint8_t> start) {
    std::vector<std::uint8_t> bytes = image;
    bytes.resize(size, 0);
    std::copy(start.begin(), start.end(), bytes.begin());
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string warning;  // empty: none
  };
  // The case of 212 rows has 7 + 212 x 256 = 54279 bytes and passes without a warning. In the last
  // case the file has three bytes, so the header shown has three too, and both faults stand in one
  // message.
  const std::vector<Case> cases = {
      {"an image", image, ""},
      {"212 rows", with(54279, {}), ""},
      {"a PNG", with(49159, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}),
       "a PNG picture, not an S12 image"},
      {"a JPEG", with(30000, {0xFF, 0xD8, 0xFF, 0xE0}), "a JPEG picture, not an S12 image"},
      {"a GIF", with(900, {'G', 'I', 'F', '8', '9', 'a'}), "a GIF picture"},
      {"a BMP", with(49159, {'B', 'M'}), "a BMP picture"},
      {"another header", with(49159, {0xFE, 0x00, 0x00, 0xFF, 0xD3}),
       "its header is FE 00 00 FF D3 00 00, not FE 00 00 FF BF 00 00"},
      {"cut short", with(1000, {}), "1000 bytes, neither 49159 nor 54279 (192 or 212 rows)"},
      {"both", with(3, {0x01, 0x02}), "its header is 01 02 00, not FE 00 00 FF BF 00 00; 3 bytes"},
  };
  for (const Case& c : cases) {
    framegen::WriteFileBytes(dir_.File("s0000.s12"), c.bytes);
    // The cases share one output name, so the old stream is removed; otherwise the check that it
    // exists could pass on the file of the case before.
    std::filesystem::remove(dir_.File("s0000.kvq"));
    Result r = Call(KVQPACK_PATH, "-q " + Quoted("s0000.s12"));
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
    EXPECT_TRUE(Exists("s0000.kvq")) << c.what;
    if (c.warning.empty()) {
      EXPECT_EQ(r.err, "") << c.what;
      continue;
    }
    EXPECT_NE(r.err.find("kvqpack: warning: " + dir_.File("s0000.s12") + ": " + c.warning),
              std::string::npos)
        << c.what << "\n"
        << r.err;
    // Removed again so that a stream found after the strict run could come from that run alone.
    std::filesystem::remove(dir_.File("s0000.kvq"));
    r = Call(KVQPACK_PATH, "--strict " + Quoted("s0000.s12"));
    EXPECT_EQ(r.status, 1) << c.what;
    // The same description of the fault is expected as in the warning, now as the reason why the
    // run stopped.
    EXPECT_NE(r.err.find(dir_.File("s0000.s12") + ": " + c.warning), std::string::npos) << r.err;
    EXPECT_FALSE(Exists("s0000.kvq")) << c.what;
  }
  // Nothing for the bad frame or after it; the frames before it stay.
  framegen::WriteS12Sequence(dir_.File("seq"), framegen::Scene::kMovingShapes, 3);
  // The bad frame stands in the middle, so there is one frame before it and one after it to check.
  framegen::WriteFileBytes(dir_.File("seq0001.s12"), with(49159, {'B', 'M'}));
  const Result r = Call(KVQPACK_PATH, "-q --strict " + Quoted("seq0000.s12"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("(1 frame before it was done)"), std::string::npos) << r.err;
  EXPECT_TRUE(Exists("seq0000.kvq"));
  // Frame 2 is a good image, but the run must have ended before it.
  EXPECT_FALSE(Exists("seq0001.kvq") || Exists("seq0002.kvq"));
}

// Frames are read and coded ahead on several threads, yet a run that meets a
// missing, unreadable or (with --strict) foreign input in the middle ends
// there as on one thread: the same status, the frames before it the same
// bytes, nothing written for it or after it.
TEST_F(CommandLine, AnInputThatFailsInTheMiddleEndsTheRunOnAnyThreadCount) {
  // Three good frames come before the failing one and two after it, so threads that work ahead
  // have frames to code beyond the failure.
  constexpr int kFrames = 6, kFailing = 3;
  auto number = [](int i) { return std::to_string(10000 + i).substr(1); };
  framegen::WriteS12Sequence(dir_.File("clean"), framegen::Scene::kMovingShapes, kFrames);
  // A single-threaded run without any fault gives the streams that the runs below are compared
  // with.
  ASSERT_EQ(Call(KVQPACK_PATH, "-q -j 1 " + Quoted("clean0000.s12")).status, 0);
  enum class Failure { kMissing, kFolder, kForeign };
  struct Case {
    Failure failure;
    const char* option;
    int status;
    std::string in_err;
  };
  // A missing frame counts as the end of the sequence and gives status 0; the other two are
  // failures. The option text ends in a space because it is joined directly to the file name.
  const Case cases[] = {
      {Failure::kMissing, "", 0, "is missing, so the run ended there"},
      {Failure::kFolder, "", 1,
       "cannot open the file: Is a directory (3 frames before it were done)"},
      {Failure::kForeign, "--strict ", 1, "a BMP picture, not an S12 image"},
  };
  for (const Case& c : cases) {
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(c.in_err + " on " + std::to_string(threads) + " threads");
      // Starts from an empty folder, so outputs of the case before cannot be taken for those of
      // this run.
      std::filesystem::remove_all(dir_.File("seq"));
      std::filesystem::create_directory(dir_.File("seq"));
      framegen::WriteS12Sequence(dir_.File("seq/f"), framegen::Scene::kMovingShapes, kFrames);
      const std::string failing = dir_.File("seq/f" + number(kFailing) + ".s12");
      // The good frame is removed in each case; a folder or a foreign picture then takes its
      // place, or nothing does.
      std::filesystem::remove(failing);
      if (c.failure == Failure::kFolder) std::filesystem::create_directory(failing);
      if (c.failure == Failure::kForeign) {
        std::vector<std::uint8_t> bmp = Bytes("clean0000.s12");
        bmp.resize(49159);
        // The first two bytes are enough to make the program take the file for a BMP; its length
        // stays that of an image.
        bmp[0] = 'B';
        bmp[1] = 'M';
        framegen::WriteFileBytes(failing, bmp);
      }
      const Result r = Call(KVQPACK_PATH, "-q -j " + std::to_string(threads) + " " + c.option +
                                              Quoted("seq/f0000.s12"));
      EXPECT_EQ(r.status, c.status) << r.err;
      EXPECT_NE(r.err.find(c.in_err), std::string::npos) << r.err;
      for (int i = 0; i < kFrames; ++i) {
        const std::string output = "seq/f" + number(i) + ".kvq";
        if (i < kFailing) {
          // The streams before the failure must equal those of the clean run on one thread, for
          // either thread count.
          EXPECT_EQ(Bytes(output), Bytes("clean" + number(i) + ".kvq")) << output;
        } else {
          EXPECT_FALSE(Exists(output)) << output;
        }
      }
    }
  }
}

// The command is built here and not with Call, which sets LC_ALL=C and would force English.
TEST_F(CommandLine, MessagesAreJapaneseWhenTheLocaleAsksEvenWithoutItInstalled) {
  framegen::WriteS12Sequence(dir_.File("j"), framegen::Scene::kMovingShapes, 2);
  for (const char* setting :
       {"LANG=ja_JP.UTF-8", "LC_MESSAGES=ja_JP.UTF-8", "LC_ALL=ja_JP.UTF-8"}) {
    // All three variables are cleared before one is set, so each is shown to select the language
    // by itself, whatever the caller's environment holds.
    const std::string env = std::string("env -u LC_ALL -u LC_MESSAGES -u LANG ") + setting + " ";
    Result r = testing::RunCommandLine(
        env + testing::ShellQuoted(KVQPACK_PATH) + " " + Quoted("j0000.s12"), dir_);
    EXPECT_EQ(r.status, 0) << setting << "\n" << r.err;
    // Two images of 49,159 bytes make 98,318. The digits are grouped as in English, while the
    // words, the comma and the arrow are Japanese.
    EXPECT_NE(r.out.find("kvqpack: 2 フレーム、98,318 → "), std::string::npos) << setting << "\n"
                                                                               << r.out;
    r = testing::RunCommandLine(
        env + testing::ShellQuoted(KVQ2ZRT_PATH) + " " + Quoted("none0000.kvq"), dir_);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kvq2zrt: " + dir_.File("none0000.kvq") + ": ファイルが見つかりません\n")
        << setting;
    // Covers a usage error as well, since it is reported before any frame is read and might
    // otherwise miss the language setting.
    r = testing::RunCommandLine(env + testing::ShellQuoted(KVQROM_PATH) + " --fps 0 " +
                                    Quoted("j0000.zrt") + " " + Quoted("j.rom"),
                                dir_);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "kvqrom: --fps 0: 25 や 29.97 のように、0.002 以上 60 以下のレートを指定して下さい\n")
        << setting;
  }
  // English under any other language, and when LC_ALL overrides LANG.
  const Result r =
      testing::RunCommandLine("env -u LANGUAGE LANG=ja_JP.UTF-8 LC_ALL=de_DE.UTF-8 " +
                                  testing::ShellQuoted(KVQ2ZRT_PATH) + " " + Quoted("none0000.kvq"),
                              dir_);
  // LC_ALL takes precedence over LANG, so German is asked for here, and the messages fall back to
  // English.
  EXPECT_EQ(r.err, "kvq2zrt: " + dir_.File("none0000.kvq") + ": file not found\n");
}

// Checks the help text of all four programs for what it must contain and for what it must not.
TEST_F(CommandLine, HelpNamesTheOptionsWithoutTheParsersWords) {
  const std::vector<std::string> chain_options{"--first", "--output-dir", "--no-clobber"};
  const struct {
    const char* program;
    std::vector<std::string> options;
  } cases[] = {
      {KVQPACK_PATH, chain_options},
      {KVQ2ZRT_PATH, chain_options},
      {ZRT2YJK_PATH, chain_options},
      {KVQROM_PATH, {"--fps F", "--loop", "--max-size KB", "INPUT", "OUTPUT"}},
  };
  // The chain's programs share one list of options; the ROM program has its own, including the
  // names of its two file arguments.
  for (const auto& [program, options] : cases) {
    Result r = Call(program, "-h");
    EXPECT_EQ(r.status, 0) << program;
    for (const std::string& option : options) {
      EXPECT_NE(r.out.find(option), std::string::npos) << program << " " << option;
    }
    for (const char* common : {"--version", "Exit status"}) {
      EXPECT_NE(r.out.find(common), std::string::npos) << program << " " << common;
    }
    // These are type names and range notes that an option parser puts into its generated help; the
    // user should not see them.
    for (const char* internal : {"TEXT", "REQUIRED", "INT:", "[0 - "}) {
      EXPECT_EQ(r.out.find(internal), std::string::npos) << program << " " << internal << "\n"
                                                         << r.out;
    }
    r = Call(program, "-V");
    EXPECT_EQ(r.status, 0);
    // The version line must begin with the program's name, here taken from the path of the
    // executable. The space after it keeps a longer name from matching.
    EXPECT_EQ(r.out.rfind(std::filesystem::path(program).filename().string() + " ", 0), 0u)
        << r.out;
  }
  // The remark on tolerance and the --strict option are looked for in the compressor's help,
  // outside the loop over all programs.
  const Result r = Call(KVQPACK_PATH, "--help");
  EXPECT_NE(r.out.find("Tolerance 0 is not lossless"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("--strict"), std::string::npos);
}

}  // namespace
}  // namespace kvq
