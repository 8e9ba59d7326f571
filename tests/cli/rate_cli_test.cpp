// kvqpack's budgets and report on the command line: values refused with
// exit status 2, a total below the sequence's cheapest coding refused before
// anything is written, frames over their budgets named with the excess, the
// report's rows, the same streams with a report as without, and the help's
// figure for what kvqrom adds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/frame_gen.h"
#include "tests/support/temp_dir.h"
#include "z80/rom_image.h"

namespace kvq {
namespace {

// Runs kvqpack on a clip in a temporary folder of the test's own. A test writes the .s12 frames
// first, then calls Pack() with options and Clip(), and reads the result back through KvqFiles()
// and Kvq(). Successive runs in one test write to the same names, so earlier streams must be read
// before the next run.
class RateCli : public ::testing::Test {
 protected:
  testing::CommandResult Pack(const std::string& arguments) {
    // The C locale, with LANGUAGE unset, keeps the messages in the wording the tests search for,
    // and without the display variables the command cannot open a window.
    return testing::RunCommandLine("env -u DISPLAY -u WAYLAND_DISPLAY -u LANGUAGE LC_ALL=C " +
                                       testing::ShellQuoted(KVQPACK_PATH) + " " + arguments,
                                   dir_);
  }
  std::string Clip() { return testing::ShellQuoted(dir_.File("clip0000.s12")); }
  // Counts by extension, so the .s12 inputs and a report do not matter; zero means that no stream
  // was written.
  int KvqFiles() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.File("")))
      count += entry.path().extension() == ".kvq";
    return count;
  }
  std::vector<std::uint8_t> Kvq(int number) {
    char name[32];
    // Four digits with leading zeros, as in the names of the inputs: number 2 gives clip0002.kvq.
    std::snprintf(name, sizeof name, "clip%04d.kvq", number);
    return framegen::ReadFileBytes(dir_.File(name));
  }

  testing::TempDir dir_;
};

TEST_F(RateCli, BadValuesAreRefusedWithTheirReason) {
  framegen::WriteS12Sequence(dir_.File("clip"), framegen::Scene::kMovingShapes, 2);
  struct Case {
    const char* arguments;
    const char* said;
  };
  // Each option meets zero, a negative number and text with a valid number at its start, such as
  // "12q", which must not be read as 12. The other rows cover the upper limit and the decimals of
  // --fps, an unsupported --hz, --hz without --fps, and -t together with --fps.
  for (const Case& c : {
           Case{"--fps 0", "'0'"},
           Case{"--fps -5", "-5"},
           Case{"--fps 1e3x", "'1e3x'"},
           Case{"--fps 12q", "'12q'"},
           Case{"--fps 61", "at most 60"},
           Case{"--fps 12.34567", "4 decimals"},
           Case{"--budget-t 0", "above 0"},
           Case{"--budget-t -5", "-5"},
           Case{"--budget-t 1e3x", "'1e3x'"},
           Case{"--budget-t 12q", "'12q'"},
           Case{"--budget-bytes 0", "above 0"},
           Case{"--budget-bytes -5", "-5"},
           Case{"--budget-bytes 1e3x", "'1e3x'"},
           Case{"--budget-bytes 12q", "'12q'"},
           Case{"--total-bytes 0", "above 0"},
           Case{"--total-bytes -5", "-5"},
           Case{"--total-bytes 1e3x", "'1e3x'"},
           Case{"--total-bytes 12q", "'12q'"},
           Case{"--fps 10 --hz 55", "'55'"},
           Case{"--hz 60", "--fps"},
           Case{"-t 8 --fps 10", "--tolerance"},
       }) {
    SCOPED_TRACE(c.arguments);
    const testing::CommandResult r = Pack(std::string(c.arguments) + " " + Clip());
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    // The clip is valid, so an output here would mean that work began before the values were
    // checked.
    EXPECT_EQ(KvqFiles(), 0);
  }
}

TEST_F(RateCli, ATotalBelowTheCheapestCodingIsRefusedBeforeAnyOutput) {
  framegen::WriteS12Sequence(dir_.File("clip"), framegen::Scene::kNoise, 3);
  // An unchanged tile takes one bit, so a frame takes at least 768 / 8 = 96 bytes and three frames
  // 288. A total of 287 is one byte too few.
  testing::CommandResult r = Pack("--total-bytes 287 " + Clip());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("the 3 frames of the sequence take at least 288 bytes"), std::string::npos)
      << r.err;
  EXPECT_EQ(KvqFiles(), 0);
  // Exactly the cheapest: every tile of every frame unchanged.
  r = Pack("-q --total-bytes 288 " + Clip());
  EXPECT_EQ(r.status, 0) << r.err;
  // With no byte to spare, each frame must be 96 bytes with every bit set.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(Kvq(k), std::vector<std::uint8_t>(96, 0xFF));
}

// A frame cannot go below 96 bytes, so a budget of 50 is missed by 46. Unlike a total that is too
// small, this gives only a warning for each frame, and the run still succeeds.
TEST_F(RateCli, FramesOverTheirBudgetAreNamedWithTheExcess) {
  framegen::WriteS12Sequence(dir_.File("clip"), framegen::Scene::kNoise, 2);
  const testing::CommandResult r = Pack("-q --budget-bytes 50 " + Clip());
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* frame : {"0000", "0001"}) {
    EXPECT_NE(r.err.find(std::string("kvqpack: warning: frame ") + frame +
                         " is 46 bytes over its budget of 50, even with every tile unchanged"),
              std::string::npos)
        << r.err;
  }
}

// Splits at every comma and knows no quoting, which is enough for a report of numbers and plain
// column names.
std::vector<std::vector<std::string>> ReadCsv(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::stringstream cells_in(line);
    for (std::string cell; std::getline(cells_in, cell, ',');) cells.push_back(cell);
    // getline yields no cell after a final comma, so "1,2," would give two cells instead of three.
    // The empty last cell is added here to keep the column count right.
    if (!line.empty() && line.back() == ',') cells.emplace_back();
    rows.push_back(cells);
  }
  return rows;
}

TEST_F(RateCli, AReportLeavesAPlainRunsStreamsAsTheyWere) {
  framegen::WriteS12Sequence(dir_.File("clip"), framegen::Scene::kMovingShapes, 3);
  ASSERT_EQ(Pack("-q -t 12 " + Clip()).status, 0);
  std::vector<std::vector<std::uint8_t>> plain;
  // Kept in memory, because the run with the report writes the same file names again.
  for (int k = 0; k < 3; ++k) plain.push_back(Kvq(k));
  const std::string report = dir_.File("plain.csv");
  const testing::CommandResult r =
      Pack("-q -t 12 --report " + testing::ShellQuoted(report) + " " + Clip());
  ASSERT_EQ(r.status, 0) << r.err;
  for (int k = 0; k < 3; ++k) EXPECT_EQ(Kvq(k), plain[static_cast<std::size_t>(k)]);
  const auto rows = ReadCsv(report);
  // One header row and one row for each of the three frames, so frame k is in row k + 1.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"frame", "bytes", "player_tstates", "loader_tstates",
                                      "time_allowed", "tiles_coded", "tiles_stale", "psnr"}));
  for (int k = 0; k < 3; ++k) {
    const auto& row = rows[static_cast<std::size_t>(k + 1)];
    ASSERT_EQ(row.size(), 8u);
    EXPECT_EQ(row[0], std::to_string(k));
    EXPECT_EQ(row[1], std::to_string(plain[static_cast<std::size_t>(k)].size()));
    EXPECT_EQ(row[4], "");  // no frame rate
  }
  // 768 is every tile of the frame.
  EXPECT_EQ(rows[1][5], "768");  // the first frame against black
}

TEST_F(RateCli, ABudgetedReportGivesEachFramesTime) {
  framegen::WriteS12Sequence(dir_.File("clip"), framegen::Scene::kMovingShapes, 3);
  const std::string report = dir_.File("budget.csv");
  const testing::CommandResult r =
      Pack("-q --fps 2.5 --hz 60 --report " + testing::ShellQuoted(report) + " " + Clip());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = ReadCsv(report);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1][4], "");  // the first frame starts the clock
  for (std::size_t k = 2; k < rows.size(); ++k) {
    // At 60 Hz and 2.5 frames a second a frame lasts 60 / 2.5 = 24 fields. With 59,736 T-states in
    // each, that allows 1,433,664.
    EXPECT_EQ(rows[k][4], std::to_string(24 * 59'736));  // 24 fields at 2.5 fps
    // The player and the loader share the time of a frame, so their sum has to fit and not just
    // each one.
    EXPECT_LE(std::stoull(rows[k][2]) + std::stoull(rows[k][3]), std::stoull(rows[k][4]));
    // The header shifts the rows by one: row 2 belongs to frame 1.
    EXPECT_EQ(rows[k][1], std::to_string(Kvq(static_cast<int>(k - 1)).size()));
  }
}

TEST_F(RateCli, HelpSaysWhatKvqromAdds) {
  const testing::CommandResult r = Pack("--help");
  EXPECT_EQ(r.status, 0);
  // The figure is computed from the start-up block itself, so the help fails this test if the
  // block changes size and the text does not follow.
  EXPECT_NE(r.out.find("kvqrom adds to the frames' bytes " +
                       std::to_string(rom::StartupBlock().size()) + " bytes"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("--budget-bytes"), std::string::npos);
}

}  // namespace
}  // namespace kvq
