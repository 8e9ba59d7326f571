// s12tool as a Makefile calls it: every sub-command through files, and every
// kind of bad input refused with the file's name, a non-zero exit and no
// output left under a final name.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <random>

#include "picture/picture.h"
#include "tests/support/command.h"
#include "tests/support/frame_gen.h"
#include "tests/support/temp_dir.h"

namespace kvq {
namespace {

using picture::RgbImage;
using testing::CommandResult;
using testing::ShellQuoted;

// Each test gets a fixture of its own, so its inputs, its outputs and the folder handed to the
// command runner are never shared with another test.
class S12Tool : public ::testing::Test {
 protected:
  // Runs the program as a child process. The arguments are pasted into a shell command as they
  // stand, so a path in them has to go through Q first; the input file becomes standard input, and
  // /dev/null lets a command that reads it meet the end at once.
  CommandResult Run(const std::string& arguments, const std::string& input = "/dev/null") {
    // English whatever the developer's locale: the messages checked are.
    return testing::RunCommandLine(
        "env -u LANGUAGE LC_ALL=C " + ShellQuoted(S12TOOL_PATH) + " " + arguments, dir_, input);
  }
  // Gives the quoted path of a name in the test's folder. A pattern such as clip%04d.s12 goes
  // through as plain text, for the program and not the shell to expand.
  std::string Q(const std::string& name) const { return ShellQuoted(dir_.File(name)); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(dir_.File(name)); }
  void WritePng(const std::string& name, const RgbImage& image) {
    framegen::WriteFileBytes(dir_.File(name), picture::EncodePng(image).value());
  }
  static std::string Fixture(const std::string& name) {
    return std::string(KVQ_TEST_DATA) + "/" + name;
  }
  // No file of the directory is a half-written one.
  void ExpectNoPartialFiles() {
    // Looks at the top level of the folder only: something left in a subfolder such as in/ or
    // store/ would not be seen here.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      // A search with rfind from position 0 can match only at the start of the name, so this
      // refuses names that begin with .kvqtools and lets the same text pass further in.
      EXPECT_EQ(name.rfind(".kvqtools", 0), std::string::npos) << entry.path();
      EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    }
  }

  testing::TempDir dir_;
};

// Pictures the screen shows exactly, so import and export are exact inverses.
RgbImage Shown(int seed) {
  return picture::RenderS12(framegen::MakeS12Frame(framegen::Scene::kMovingShapes, seed));
}

TEST_F(S12Tool, ImportExportCompareAndSheetThroughFiles) {
  std::filesystem::create_directory(dir_.File("frames"));
  // The inputs are 1.png to 3.png, without leading zeros, while the images made from them are
  // numbered from 0: picture n becomes clip number n - 1.
  for (int n = 1; n <= 3; ++n) WritePng("frames/" + std::to_string(n) + ".png", Shown(n));
  CommandResult r = Run("-j 2 import " + Q("frames/%d.png") + " " + Q("clip"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("3 frames"), std::string::npos) << r.out;
  // Clip number 3 must be absent: it would mean that the output had taken over the numbers of the
  // input.
  EXPECT_TRUE(Exists("clip0000.s12") && Exists("clip0002.s12") && !Exists("clip0003.s12"));
  EXPECT_EQ(framegen::ReadFileBytes(dir_.File("clip0000.s12")).size(), kS12FileSize);

  r = Run("export " + Q("clip%04d.s12") + " " + Q("back%04d.png"));
  ASSERT_EQ(r.status, 0) << r.err;
  for (int n = 0; n < 3; ++n) {
    const auto png = framegen::ReadFileBytes(dir_.File("back000" + std::to_string(n) + ".png"));
    // Number n on the way back is picture n + 1, because the import started at 1.png and Shown got
    // the same number as its seed.
    EXPECT_EQ(picture::DecodePng(png).value(), Shown(n + 1)) << "frame " << n;
  }

  // The originals against the PNG frames they came from, and a sequence against itself.
  r = Run("compare " + Q("frames/%d.png") + " " + Q("clip%04d.s12"));
  // The two patterns start at different numbers, 1 and 0, so the frames have to be paired by their
  // order: 1.png with clip0000.s12. Pairing by number would compare different pictures, and the
  // PSNR would not be infinite.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("overall  PSNR     inf dB"), std::string::npos) << r.out;
  r = Run("compare --csv " + Q("clip%04d.s12") + " " + Q("clip%04d.s12"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("frame,psnr_db,max_dy,max_dj,max_dk,tiles_differing"), std::string::npos);
  // The total row counts the tiles of the whole sequence: 3 frames of 768 tiles make 2304, of
  // which none differ.
  EXPECT_NE(r.out.find("all,inf,0,0,0,0,2304,0.00"), std::string::npos) << r.out;

  r = Run("sheet --columns 2 " + Q("clip%04d.s12") + " " + Q("sheet.png"));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto sheet = picture::DecodePng(framegen::ReadFileBytes(dir_.File("sheet.png")));
  ASSERT_TRUE(sheet.ok());
  // Two columns of 264 pixels, each a 256-pixel picture and 8 more, and 8 once again: 536 in all.
  EXPECT_EQ(sheet.value().width, 8 + 2 * 264);
}

TEST_F(S12Tool, RawStreamKeepsTheWholeFramesBeforeAShortOne) {
  std::vector<std::uint8_t> stream;
  for (int n = 0; n < 2; ++n) {
    const RgbImage frame = Shown(n);
    // Raw frames follow one another with nothing between them, so only the byte count tells where
    // one ends.
    stream.insert(stream.end(), frame.pixels.begin(), frame.pixels.end());
  }
  framegen::WriteFileBytes(dir_.File("whole.rgb"), stream);
  // The added 1000 bytes begin a third frame without finishing it. The two whole frames before
  // them stay as they are, which lets the results of both runs be compared.
  stream.resize(stream.size() + 1000, 7);
  framegen::WriteFileBytes(dir_.File("short.rgb"), stream);

  // The dash stands for standard input, so the file is given to Run as its second argument and
  // does not appear on the command line.
  CommandResult r = Run("import --raw - " + Q("raw"), dir_.File("whole.rgb"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Exists("raw0001.s12") && !Exists("raw0002.s12"));
  r = Run("import --raw - " + Q("cut"), dir_.File("short.rgb"));
  // The run fails although two frames were good: a short stream must not pass for a complete one
  // in a Makefile. The good frames are still written, as the checks below show.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("standard input"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(std::to_string(picture::kRawFrameBytes - 1000) + " bytes short"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(Exists("cut0001.s12") && !Exists("cut0002.s12"));
  EXPECT_EQ(framegen::ReadFileBytes(dir_.File("cut0001.s12")),
            framegen::ReadFileBytes(dir_.File("raw0001.s12")));
}

TEST_F(S12Tool, BadInputIsRefusedWithItsName) {
  std::filesystem::create_directory(dir_.File("in"));
  std::ofstream(dir_.File("in/text0000.png")) << "not a picture\n";
  const auto good = framegen::ReadFileBytes(Fixture("rgb8.png"));
  // The first 150 bytes keep the PNG signature, so this file gets past the test for being a PNG
  // and fails later as a corrupt one, unlike the text file above.
  framegen::WriteFileBytes(dir_.File("in/cut0000.png"), {good.begin(), good.begin() + 150});
  std::filesystem::copy_file(Fixture("too_wide.png"), dir_.File("in/wide0000.png"));
  std::filesystem::copy_file(Fixture("one_pixel.png"), dir_.File("in/dot0000.png"));
  // The second frame is the bad one: the first stays written, nothing of the second.
  WritePng("in/then0000.png", Shown(0));
  std::filesystem::copy_file(Fixture("one_pixel.png"), dir_.File("in/then0001.png"));
  // In the table below, status 2 goes with command lines whose arguments do not fit together and
  // status 1 with inputs that cannot be used; a pattern with %s in place of a number ends with 1
  // too. The text need only occur somewhere in the error output.
  struct Case {
    std::string arguments;
    int status;
    std::string in_err;
  };
  // Each case that names an output has a base name of its own, so a file left behind points to the
  // case that made it.
  const Case cases[] = {
      {"import " + Q("in/text%04d.png") + " " + Q("o1"), 1, "in/text0000.png: not a PNG file"},
      {"import " + Q("in/cut%04d.png") + " " + Q("o2"), 1, "in/cut0000.png: corrupt PNG"},
      {"import " + Q("in/wide%04d.png") + " " + Q("o3"), 1, "more than 16384 pixels on a side"},
      {"import " + Q("in/dot%04d.png") + " " + Q("o11"), 1, "in/dot0000.png: picture is only 1x1"},
      {"import " + Q("in/then%04d.png") + " " + Q("o12"), 1,
       "in/then0001.png: picture is only 1x1 pixels, too small for a frame (at least 2 on a side)"
       " (1 frames written before it)"},
      {"compare " + Q("in/dot0000.png") + " " + Q("in/then0000.png"), 1, "in/dot0000.png: picture"},
      {"import " + Q("in/none%04d.png") + " " + Q("o4"), 1, "in/none%04d.png: no file matches"},
      {"import " + Q("in/x%s.png") + " " + Q("o5"), 1, "%d"},
      {"export " + Q("in/missing.s12") + " " + Q("o6.png"), 1, "in/missing.s12"},
      {"export " + Q("in/a%04d.s12") + " " + Q("o7.png"), 2, "two patterns"},
      {"import --dither ordered " + Q("in/cut%04d.png") + " " + Q("o8"), 2, "ordered"},
      {"import " + Q("o9"), 2, "PATTERN"},
      {"import --raw - " + Q("in/a.png") + " " + Q("o10"), 2, "OUTNAME"},
      {"", 2, "subcommand"},
  };
  for (const Case& c : cases) {
    const CommandResult r = Run(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.err;
    EXPECT_NE(r.err.find(c.in_err), std::string::npos) << c.arguments << "\n" << r.err;
  }
  // An image's name is the base and a four-digit number: o11 gives o110000.s12, and o120001.s12 is
  // the second frame of o12, the one that was refused.
  for (const char* name :
       {"o10000.s12", "o20000.s12", "o30000.s12", "o6.png", "o110000.s12", "o120001.s12"}) {
    EXPECT_FALSE(Exists(name)) << name;
  }
  // The frame before the bad one is kept, which agrees with the count of 1 in that case's message.
  EXPECT_TRUE(Exists("o120000.s12"));
  ExpectNoPartialFiles();
}

TEST_F(S12Tool, QuietImportAndShortS12ReadWithAWarning) {
  WritePng("pic0000.png", Shown(4));
  // With -q the report of the run is left out, so standard output must be empty, not just shorter.
  CommandResult r = Run("-q import --fit crop " + Q("pic%04d.png") + " " + Q("pic"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  auto s12 = framegen::ReadFileBytes(dir_.File("pic0000.s12"));
  ASSERT_EQ(s12.size(), kS12FileSize);
  // After the 7-byte header 993 bytes are left: three whole rows of 256 and 225 bytes of the
  // fourth. The checks at the end take one pixel from a whole row and one from far past the cut.
  s12.resize(1000);
  framegen::WriteFileBytes(dir_.File("short.s12"), s12);
  r = Run("export " + Q("short.s12") + " " + Q("short.png"));
  // A short image is still exported with status 0: the warning is the only sign of it, so the text
  // is checked along with the status.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: " + dir_.File("short.s12") + ": 1000 bytes"), std::string::npos)
      << r.err;
  const RgbImage shown =
      picture::DecodePng(framegen::ReadFileBytes(dir_.File("short.png"))).value();
  EXPECT_EQ(shown.Get(0, 191), (picture::Rgb{0, 0, 0}));  // past the end: zero bytes
  EXPECT_EQ(shown.Get(5, 2), Shown(4).Get(5, 2));         // row 3 ends at byte 7 + 3 * 256
}

TEST_F(S12Tool, HugeS12IsReadOnlyAsFarAsTheImageGoes) {
  framegen::WriteFileBytes(dir_.File("small.s12"),
                           framegen::MakeS12Frame(framegen::Scene::kMovingShapes, 1));
  // The same frame as in small.s12, so that everything past the image is the only difference
  // between the two inputs.
  framegen::WriteFileBytes(dir_.File("huge.s12"),
                           framegen::MakeS12Frame(framegen::Scene::kMovingShapes, 1));
  // Growing the file this way adds zeros without writing them, so on a file system with sparse
  // files the test needs no 2 GB of disk.
  std::filesystem::resize_file(dir_.File("huge.s12"), 2ull << 30);  // sparse
  ASSERT_EQ(Run("-q export " + Q("small.s12") + " " + Q("small.png")).status, 0);
  const CommandResult r = Run("-q export " + Q("huge.s12") + " " + Q("huge.png"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(framegen::ReadFileBytes(dir_.File("huge.png")),
            framegen::ReadFileBytes(dir_.File("small.png")));
  // The largest of this test's children, shell and sanitizer included: far
  // below the file's 2 GB.
  rusage children{};
  // This covers the children the process has already waited for and gives the peak of the largest,
  // not a sum. A child of an earlier test in the same process counts too, so one above the limit
  // would fail the check here.
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
  // On Linux the value is in kilobytes, so the limit is 512 MB, a quarter of the file: a program
  // that read it whole could not stay below.
  EXPECT_LT(children.ru_maxrss, 512L * 1024) << "kilobytes";
}

TEST_F(S12Tool, ExportOfAKnownImageMatchesTheCommittedPng) {
  framegen::WriteFileBytes(dir_.File("still0000.s12"),
                           framegen::MakeS12Frame(framegen::Scene::kStill, 0));
  const CommandResult r = Run("export " + Q("still0000.s12") + " " + Q("still.png"));
  ASSERT_EQ(r.status, 0) << r.err;
  // Pixels are compared and not file bytes, so a change in how the PNG is compressed does not fail
  // the test, while a change in the colours does.
  const auto exported = picture::DecodePng(framegen::ReadFileBytes(dir_.File("still.png")));
  const auto committed = picture::DecodePng(framegen::ReadFileBytes(Fixture("still0000.png")));
  ASSERT_TRUE(exported.ok() && committed.ok());
  EXPECT_EQ(exported.value(), committed.value());
}

// Outputs go where the three programs' go: through a link to the file it
// names, and under the longest name a folder takes.
TEST_F(S12Tool, OutputsFollowLinksAndTakeTheLongestNames) {
  framegen::WriteFileBytes(dir_.File("still0000.s12"),
                           framegen::MakeS12Frame(framegen::Scene::kStill, 0));
  std::filesystem::create_directory(dir_.File("store"));
  // A single byte is no PNG, so the decoding below can succeed only if the export has replaced the
  // content behind the link.
  framegen::WriteFileBytes(dir_.File("store/real.png"), {1});
  // The target is relative and is resolved from the folder that holds the link, not from the
  // directory the test runs in.
  std::filesystem::create_symlink("store/real.png", dir_.File("linked.png"));
  CommandResult r = Run("export " + Q("still0000.s12") + " " + Q("linked.png"));
  ASSERT_EQ(r.status, 0) << r.err;
  // A finished file renamed onto the link itself would put a plain file in its place; the link
  // must survive and its target change.
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.File("linked.png")));
  EXPECT_TRUE(picture::DecodePng(framegen::ReadFileBytes(dir_.File("store/real.png"))).ok());

  // The name is exactly NAME_MAX bytes long with its ending, 251 letters and .png where the limit
  // is 255. A temporary name made by adding to it would be refused by the file system.
  const std::string longest = std::string(NAME_MAX - 4, 'p') + ".png";
  r = Run("export " + Q("still0000.s12") + " " + Q(longest));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(picture::DecodePng(framegen::ReadFileBytes(dir_.File(longest))).ok());
  ExpectNoPartialFiles();
}

}  // namespace
}  // namespace kvq
