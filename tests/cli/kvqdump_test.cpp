// kvqdump as a command: its help, a dump of the worked example frame, a
// single tile, and the status of a name it cannot take.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/command.h"
#include "tests/support/example_frame.h"
#include "tests/support/frame_gen.h"
#include "tests/support/temp_dir.h"

namespace kvq {
namespace {

// Runs the real program on files in a temporary folder that belongs to one test. Write() stores a
// stream and returns its path already quoted for the shell, so a test can append it directly to
// the options it gives to Call().
class Kvqdump : public ::testing::Test {
 protected:
  testing::CommandResult Call(const std::string& arguments) {
    // Only the program path is quoted here. The arguments stay a raw piece of command line, so one
    // string can carry several options, or none.
    return testing::RunCommandLine(testing::ShellQuoted(KVQDUMP_PATH) + " " + arguments, dir_);
  }
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    framegen::WriteFileBytes(dir_.File(name), bytes);
    return testing::ShellQuoted(dir_.File(name));
  }
  testing::TempDir dir_;
};

TEST_F(Kvqdump, HelpNamesTheOptions) {
  const testing::CommandResult result = Call("--help");
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("field by field"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("--tile"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("--format"), std::string::npos) << result.out;
}

TEST_F(Kvqdump, PrintsEveryFieldAndASummary) {
  const testing::CommandResult result = Call(Write("clip0000.kvq", testing::ExampleKvq()));
  EXPECT_EQ(result.status, 0) << result.err;
  // The expected lines include the column padding, so a change in the layout of the dump fails
  // here as well as a change in the values.
  EXPECT_NE(result.out.find("tile   0 ( 0, 0)  J left   @2.1      codes       8 8 8 5 8 8 8\n"),
            std::string::npos)
      << result.out;
  // Tiles count along rows of 32: column 31 of row 23 is 23 * 32 + 31 = 767, the last of 768.
  EXPECT_NE(result.out.find("tile 767 (31,23)           @104.2    unchanged   1 unchanged\n"),
            std::string::npos);
  // The tiles' bytes and the file's size agree, so the example has nothing left over after its
  // last tile.
  EXPECT_NE(result.out.find("768 tiles, 1 coded; the tiles take 105 bytes, the file has 105\n"),
            std::string::npos);
}

TEST_F(Kvqdump, OneTileAndAFormatGivenByName) {
  // An upper-case extension, and a stream named as neither kind.
  const testing::CommandResult zrt = Call("-t 0 " + Write("CLIP0000.ZRT", testing::ExampleZrt()));
  EXPECT_EQ(zrt.status, 0) << zrt.err;
  EXPECT_NE(zrt.out.find("tile   0 ( 0, 0)  K right  @2.5      start       3 = 3\n"),
            std::string::npos)
      << zrt.out;
  // Numbers are padded to three places, so this text with three spaces matches tile 1 and not tile
  // 10 or 100.
  EXPECT_EQ(zrt.out.find("tile   1"), std::string::npos) << zrt.out;

  const std::string other = Write("frame.bin", testing::ExampleZrt());
  // The bytes are a valid stream, but the extension says nothing about the kind. The refusal
  // points to --format, and the same file is accepted below once the format is given.
  const testing::CommandResult refused = Call(other);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--format"), std::string::npos) << refused.err;
  const testing::CommandResult named = Call("--format zrt -t 767 " + other);
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_NE(named.out.find("tile 767 (31,23)           @104.2    unchanged"), std::string::npos);
}

TEST_F(Kvqdump, AWrongCommandLineExitsTwoAndAMissingFileOne) {
  const std::string stream = Write("a0000.kvq", testing::ExampleKvq());
  struct Case {
    std::string arguments, complaint;
  };
  // The complaint names the long option even where the short one was typed, as with "-t" without a
  // value. 768 is the first number past the last tile, 767.
  const Case cases[] = {
      {"", "file is required"},
      {"--tile 768 " + stream, "--tile"},
      {"--tile abc " + stream, "--tile"},
      {"-t", "--tile"},
      {"--format s12 " + stream, "--format"},
      {"--bogus " + stream, "--bogus"},
      {stream + " " + stream, "not expected"},
  };
  for (const Case& c : cases) {
    const testing::CommandResult r = Call(c.arguments);
    EXPECT_EQ(r.status, 2) << c.arguments << ": " << r.err;
    EXPECT_NE(r.err.find(c.complaint), std::string::npos) << c.arguments << ": " << r.err;
    // A refused command line leaves standard output empty; the complaint goes to the error stream
    // alone.
    EXPECT_EQ(r.out, "") << c.arguments;
  }
  const testing::CommandResult missing = Call(testing::ShellQuoted(dir_.File("none0000.kvq")));
  // The command line itself is well formed here, so the status is 1 and not the 2 of a usage
  // error.
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot be opened"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace kvq
