// Nothing lost and nothing silent: every program, tried from outside as a
// Makefile or a careless user would, with outputs that are inputs, standard
// output that goes nowhere, gaps in a sequence, links made ahead of their
// files, folders and FIFOs in place of files, numbers that are not decimal,
// and pictures and sheets far larger than a frame.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "tests/support/big_png.h"
#include "tests/support/command.h"
#include "tests/support/frame_gen.h"
#include "tests/support/temp_dir.h"

namespace kvq {
namespace {

using testing::CommandResult;
using testing::ShellQuoted;
using Bytes = std::vector<std::uint8_t>;

// base + four digits + extension, appended piece by piece: GCC 12 misreads
// "c" + std::string&& as an overlapping copy in optimised builds.
std::string FrameName(const std::string& base, int n, const std::string& extension) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", n);
  std::string name = base;
  name += digits;
  name += extension;
  return name;
}

class Robustness : public ::testing::Test {
 public:  // for the cases of the tables
  // Runs a program of the build ("s12tool", "kvqpack", ...) in the test's folder.
  CommandResult Run(const std::string& program, const std::string& arguments,
                    const std::string& stdout_to = {}) {
    return testing::RunCommandLine(
        "cd " + ShellQuoted(dir_->path()) +
            " && env -u DISPLAY -u WAYLAND_DISPLAY -u LANGUAGE LC_ALL=C " +
            ShellQuoted(Path(program)) + " " + arguments,
        *dir_, "/dev/null", stdout_to);
  }
  static std::string Path(const std::string& program) {
    if (program == "s12tool") return S12TOOL_PATH;
    if (program == "kvqpack") return KVQPACK_PATH;
    if (program == "kvq2zrt") return KVQ2ZRT_PATH;
    if (program == "zrt2yjk") return ZRT2YJK_PATH;
#ifdef KVQROM_PATH
    if (program == "kvqrom") return KVQROM_PATH;
#endif
    return S12GEN_PATH;
  }
  std::string File(const std::string& name) const { return dir_->File(name); }
  // Each case of a table in a folder of its own.
  void FreshFolder() { dir_ = std::make_unique<testing::TempDir>(); }
  bool Exists(const std::string& name) const {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(File(name), error));
  }
  Bytes Read(const std::string& name) const { return framegen::ReadFileBytes(File(name)); }
  void Link(const std::string& target, const std::string& name) const {
    std::filesystem::create_symlink(target, File(name));
  }
  // clip0000.s12 .. of a moving scene.
  void Frames(const std::string& base, int count) const {
    framegen::WriteS12Sequence(File(base), framegen::Scene::kMovingShapes, count);
  }
  void Png(const std::string& name, int seed) const {
    const picture::RgbImage picture =
        picture::RenderS12(framegen::MakeS12Frame(framegen::Scene::kMovingShapes, seed));
    framegen::WriteFileBytes(File(name), picture::EncodePng(picture).value());
  }

  std::unique_ptr<testing::TempDir> dir_ = std::make_unique<testing::TempDir>();
};

// Row 1: an output that is an input of the same run, under the same name,
// another name or through a link, is refused before anything is written, with
// both names; the input stays as it was.
TEST_F(Robustness, AnOutputNeverReplacesAnInputOfTheSameRun) {
  struct Case {
    std::string label;
    std::function<void(Robustness&)> setup;
    std::string program, arguments;
    std::string input;              // the file that must stay as it was
    std::vector<std::string> none;  // outputs that must not have been written
  };
  const std::vector<Case> cases = {
      {"export onto itself",
       [](Robustness& t) { t.Frames("a", 1); },
       "s12tool",
       "export a0000.s12 a0000.s12",
       "a0000.s12",
       {}},
      {"export, patterns naming the same files",
       [](Robustness& t) { t.Frames("a", 3); },
       "s12tool",
       "export 'a%04d.s12' 'a%04d.s12'",
       "a0000.s12",
       {}},
      {"export through a link to the input",
       [](Robustness& t) {
         t.Frames("a", 1);
         t.Link("a0000.s12", "out.png");
       },
       "s12tool",
       "export a0000.s12 out.png",
       "a0000.s12",
       {}},
      {"sheet onto a frame of the sequence",
       [](Robustness& t) { t.Frames("clip", 4); },
       "s12tool",
       "sheet 'clip%04d.s12' clip0002.s12",
       "clip0002.s12",
       {}},
      {"import onto its own picture",
       [](Robustness& t) {
         t.Png("p1.png", 1);
         t.Png("p2.png", 2);
         t.Link("p2.png", "o0001.s12");
       },
       "s12tool",
       "import 'p%d.png' o",
       "p2.png",
       {"o0000.s12"}},
      {"raw import onto its stream",
       [](Robustness& t) {
         framegen::WriteFileBytes(t.File("raw.rgb"), Bytes(2 * 147456, 7));
         t.Link("raw.rgb", "r0001.s12");
       },
       "s12tool",
       "import --raw raw.rgb r",
       "raw.rgb",
       {"r0000.s12"}},
      {"kvqpack, an output linked to a later input",
       [](Robustness& t) {
         t.Frames("c", 3);
         t.Link("c0002.s12", "c0001.kvq");
       },
       "kvqpack",
       "c0000.s12",
       "c0002.s12",
       {"c0000.kvq"}},
      {"kvq2zrt, an input that is a hard link of an output",
       [](Robustness& t) {
         framegen::WriteFileBytes(t.File("k0000.kvq"), Bytes(96, 0));
         std::filesystem::create_hard_link(t.File("k0000.kvq"), t.File("k0000.zrt"));
       },
       "kvq2zrt",
       "k0000.kvq",
       "k0000.kvq",
       {}},
  };
  for (const Case& c : cases) {
    FreshFolder();
    c.setup(*this);
    const Bytes before = Read(c.input);
    const CommandResult r = Run(c.program, c.arguments);
    EXPECT_EQ(r.status, 1) << c.label << ": " << r.err;
    EXPECT_NE(r.err.find("is the same file as the input"), std::string::npos)
        << c.label << ": " << r.err;
    EXPECT_NE(r.err.find(c.input), std::string::npos) << c.label << ": " << r.err;
    EXPECT_EQ(Read(c.input), before) << c.label;
    for (const std::string& name : c.none) EXPECT_FALSE(Exists(name)) << c.label << ": " << name;
  }
}

// Row 2: what is printed must arrive. A full disk or a closed standard output
// is a failure with the system's reason in every program.
TEST_F(Robustness, StandardOutputThatFailsIsAFailure) {
  struct Case {
    std::string program, arguments;
  };
  const std::vector<Case> cases = {
      {"s12tool", "compare --csv 'c%04d.s12' 'c%04d.s12'"},
      {"s12tool", "compare c0000.s12 c0001.s12"},
      {"s12tool", "export c0000.s12 out.png"},
      {"s12tool", "sheet 'c%04d.s12' sheet.png"},
      {"s12tool", "import 'p%d.png' imported"},
      {"s12tool", "--help"},
      {"kvqpack", "c0000.s12"},
      {"kvq2zrt", "c0000.kvq"},
      {"zrt2yjk", "c0000.zrt"},
      {"s12gen", "--help"},
#ifdef KVQROM_PATH
      {"kvqrom", "c0000.zrt c.rom"},
#endif
  };
  Frames("c", 3);
  Png("p1.png", 1);
  ASSERT_EQ(Run("kvqpack", "-q c0000.s12").status, 0);
  ASSERT_EQ(Run("kvq2zrt", "-q c0000.kvq").status, 0);
  const struct {
    const char* target;
    const char* reason;
  } targets[] = {{"/dev/full", "No space left on device"}, {"&-", "Bad file descriptor"}};
  for (const Case& c : cases) {
    for (const auto& target : targets) {
      const CommandResult r = Run(c.program, c.arguments, target.target);
      const std::string label = c.program + " " + c.arguments + " >" + target.target;
      EXPECT_EQ(r.status, 1) << label << ": " << r.err;
      EXPECT_NE(r.err.find("standard output: " + std::string(target.reason)), std::string::npos)
          << label << ": " << r.err;
    }
  }
}

// Row 5: a gap ends the run at the first missing number, normally, but a
// warning names the missing file and the later files left out. A missing first
// frame stays an error, and a sequence without a gap says nothing more.
TEST_F(Robustness, AGapInTheSequenceIsToldButEndsTheRunNormally) {
  struct Case {
    std::string label;
    std::string program, name, extension;
    int frames;
    std::vector<int> removed;
    int status;
    std::string warning;  // empty: none
  };
  const std::vector<Case> cases = {
      {"one missing",
       "kvqpack",
       "c0000.s12",
       ".s12",
       8,
       {3},
       0,
       "c0003.s12 is missing, so the run ended there and left out 4 later files of the sequence "
       "(up to c0007.s12)"},
      {"two missing, one later",
       "kvq2zrt",
       "c0005.kvq",
       ".kvq",
       6,
       {2, 3, 4},
       0,
       "c0002.kvq is missing, so the run ended there and left out 1 later file of the sequence "
       "(up to c0005.kvq)"},
      {"decoder",
       "zrt2yjk",
       "c0000.zrt",
       ".zrt",
       4,
       {1},
       0,
       "c0001.zrt is missing, so the run ended there and left out 2 later files"},
      {"no gap", "kvqpack", "c0000.s12", ".s12", 3, {}, 0, ""},
      {"first missing", "kvqpack", "c0001.s12", ".s12", 3, {0}, 1, ""},
  };
  for (const Case& c : cases) {
    FreshFolder();
    // Black S12 images (kvqpack warns of any other input) or short streams.
    Bytes frame(96, 0);
    if (c.extension == ".s12") {
      frame.assign(kS12FileSize, 0);
      std::copy(kS12Header.begin(), kS12Header.end(), frame.begin());
    }
    for (int n = 0; n < c.frames; ++n) {
      framegen::WriteFileBytes(File(FrameName("c", n, c.extension)), frame);
    }
    for (int n : c.removed) std::filesystem::remove(File(FrameName("c", n, c.extension)));
    const CommandResult r = Run(c.program, "-q " + c.name);
    EXPECT_EQ(r.status, c.status) << c.label << ": " << r.err;
    if (c.warning.empty()) {
      EXPECT_EQ(r.err.find("warning"), std::string::npos) << c.label << ": " << r.err;
    } else {
      EXPECT_NE(r.err.find(c.program + ": warning: " + c.warning), std::string::npos)
          << c.label << ": " << r.err;
    }
  }
}

// Row 6: a symbolic link made ahead of its file is written through, however
// it is spelled; a link into a missing folder fails with the system's reason.
TEST_F(Robustness, ALinkToAFileNotYetThereIsWrittenThrough) {
  struct Case {
    std::string label;
    std::vector<std::pair<std::string, std::string>> links;  // (target, name)
    std::string program, arguments;
    std::string written;  // the file that must now exist; empty for a failure
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"relative", {{"new.kvq", "c0001.kvq"}}, "kvqpack", "c0000.s12", "new.kvq", ""},
      {"absolute", {{"", "c0001.kvq"}}, "kvqpack", "c0000.s12", "abs.kvq", ""},
      {"into a folder",
       {{"store/deep.kvq", "c0000.kvq"}},
       "kvqpack",
       "c0000.s12",
       "store/deep.kvq",
       ""},
      {"a chain of two",
       {{"second", "c0000.kvq"}, {"store/end.kvq", "second"}},
       "kvqpack",
       "c0000.s12",
       "store/end.kvq",
       ""},
      {"export",
       {{"shown.png", "out.png"}},
       "s12tool",
       "export c0000.s12 out.png",
       "shown.png",
       ""},
      {"missing folder",
       {{"nowhere/x.kvq", "c0000.kvq"}},
       "kvqpack",
       "c0000.s12",
       "",
       "No such file or directory"},
  };
  for (const Case& c : cases) {
    FreshFolder();
    Frames("c", 2);
    std::filesystem::create_directory(File("store"));
    for (const auto& [target, name] : c.links)
      Link(target.empty() ? File("abs.kvq") : target, name);
    const CommandResult r = Run(c.program, "-q " + c.arguments);
    if (c.written.empty()) {
      EXPECT_EQ(r.status, 1) << c.label;
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.label << ": " << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 0) << c.label << ": " << r.err;
    EXPECT_TRUE(Exists(c.written)) << c.label;
    for (const auto& link : c.links) {
      EXPECT_TRUE(std::filesystem::is_symlink(File(link.second))) << c.label << ": the link stays";
    }
  }
}

// Row 7: open and read failures carry the system's reason, and a FIFO is
// named as one (and never waited on).
TEST_F(Robustness, WhatIsNoFileIsToldAsWhatItIs) {
  struct Case {
    std::string label;
    std::string program, arguments;
    std::string reason;
  };
  Frames("c", 1);
  std::filesystem::create_directory(File("folder0000.s12"));
  std::filesystem::create_directory(File("folder.png"));
  ASSERT_EQ(::mkfifo(File("fifo0000.s12").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(File("fifo.png").c_str(), 0644), 0);
  const std::vector<Case> cases = {
      {"s12tool export, a folder", "s12tool", "export folder0000.s12 o.png", "Is a directory"},
      {"s12tool export, a FIFO", "s12tool", "export fifo0000.s12 o.png",
       "a FIFO, not a regular file"},
      {"s12tool compare, a FIFO", "s12tool", "compare c0000.s12 fifo0000.s12",
       "a FIFO, not a regular file"},
      {"s12tool import, a folder", "s12tool", "import folder.png o", "Is a directory"},
      {"s12tool import, a FIFO", "s12tool", "import fifo.png o", "a FIFO, not a regular file"},
      {"s12tool sheet, a FIFO", "s12tool", "sheet 'fifo%04d.s12' s.png",
       "a FIFO, not a regular file"},
      {"kvqpack, a folder", "kvqpack", "folder0000.s12", "Is a directory"},
      {"kvqpack, a FIFO", "kvqpack", "fifo0000.s12", "a FIFO, not a regular file"},
      {"kvqpack, a missing folder", "kvqpack", "gone/c0000.s12", "No such file or directory"},
  };
  for (const Case& c : cases) {
    const CommandResult r = Run(c.program, c.arguments);
    EXPECT_EQ(r.status, 1) << c.label << ": " << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.label << ": " << r.err;
    EXPECT_EQ(r.err.find("no such file"), std::string::npos) << c.label << ": " << r.err;
  }
}

// A write the file layer refuses is told in the command line's language, with
// the system's reason: the file layer's own texts are the dialogs' (Japanese).
TEST_F(Robustness, AFailedWriteIsToldInTheCommandLinesLanguage) {
  struct Case {
    std::string label;
    std::string program, arguments;
  };
  Frames("c", 1);
  Png("p.png", 1);
  ASSERT_EQ(Run("kvqpack", "-q c0000.s12").status, 0);
  ASSERT_EQ(Run("kvq2zrt", "-q c0000.kvq").status, 0);
  const std::vector<Case> cases = {
      {"s12tool export", "s12tool", "export c0000.s12 gone/o.png"},
      {"s12tool import", "s12tool", "import p.png gone/o"},
      {"s12tool sheet", "s12tool", "sheet 'c%04d.s12' gone/s.png"},
#ifdef KVQROM_PATH
      {"kvqrom", "kvqrom", "c0000.zrt gone/c.rom"},
#endif
  };
  for (const Case& c : cases) {
    const CommandResult r = Run(c.program, c.arguments);
    EXPECT_EQ(r.status, 1) << c.label << ": " << r.err;
    EXPECT_NE(r.err.find("cannot create the file: No such file or directory"), std::string::npos)
        << c.label << ": " << r.err;
    EXPECT_EQ(r.err.find("\xE3\x83"), std::string::npos) << c.label << ": " << r.err;  // katakana
  }
}

// Numbers on every command line are decimal, as the tolerance is, and a wrong
// command line exits 2 with what is wrong with it.
TEST_F(Robustness, NumbersAreDecimalAndAWrongCommandLineExitsTwo) {
  struct Case {
    std::string program, arguments, complaint;
  };
  Frames("c", 1);
  const std::vector<Case> cases = {
      {"s12tool", "sheet --columns abc 'c%04d.s12' s.png", "'abc' is not a decimal number"},
      {"s12tool", "sheet --columns 0x4 'c%04d.s12' s.png", "'0x4' is not a decimal number"},
      {"s12tool", "sheet --every 1e1 'c%04d.s12' s.png", "'1e1' is not a decimal number"},
      {"s12tool", "-j 0b11 export c0000.s12 o.png", "'0b11' is not a decimal number"},
      {"s12tool", "sheet --columns 65 'c%04d.s12' s.png", "not in range"},
      {"kvqpack", "-j 0x2 c0000.s12", "'0x2' is not a decimal number"},
      {"kvqpack", "-t 0x10 c0000.s12", "is not a number"},
      {"s12gen", "-n 0x10 g", "'0x10' is not a decimal number"},
      {"s12gen", "--seed 1.5 g", "'1.5' is not a decimal number"},
      {"s12gen", "-n 0 g", "not in range"},
#ifdef KVQROM_PATH
      {"kvqrom", "--max-size 0x40 c0000.zrt g.rom", "'0x40' is not a decimal number"},
#endif
  };
  for (const Case& c : cases) {
    const CommandResult r = Run(c.program, c.arguments);
    EXPECT_EQ(r.status, 2) << c.program << " " << c.arguments << ": " << r.err;
    EXPECT_NE(r.err.find(c.complaint), std::string::npos)
        << c.program << " " << c.arguments << ": " << r.err;
  }
  EXPECT_FALSE(Exists("s.png") || Exists("o.png") || Exists("g0000.s12"));
}

// The peak resident size of one command, in bytes, and what the program
// takes to start (its libraries: FFmpeg's alone are some 20 MB), so that a
// test measures the memory the work itself takes.
std::uint64_t PeakMemoryOf(const std::string& command_line) {
  const pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", (command_line + " >/dev/null 2>&1").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  EXPECT_EQ(wait4(child, &status, 0, &usage), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command_line;
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// Row 3: four interlaced 16384 x 16384 pictures imported on four threads
// stay under what one import may take (64 MB); the old reader took 1 GB for
// each 8-bit one and refused the 16-bit ones.
TEST_F(Robustness, ImportOfHugeInterlacedPicturesOnFourThreadsStaysUnder64MB) {
#ifdef KVQ_FULL_COUNTS
  constexpr int kSide = 16384;
#else
  constexpr int kSide = 1024;  // the same paths; memory is measured only where it means something
#endif
  const std::vector<testing::PngKind> kinds = {{"RGBA 16", 6, 16, true},
                                               {"grey 16", 0, 16, true},
                                               {"RGB 8", 2, 8, true},
                                               {"palette 8", 3, 8, true}};
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    framegen::WriteFileBytes(File("huge" + std::to_string(i) + ".png"),
                             testing::MakeBigPng(kinds[i], kSide, kSide));
  }
  const std::string s12tool =
      "cd " + ShellQuoted(dir_->path()) + " && " + ShellQuoted(S12TOOL_PATH);
  const std::uint64_t start = PeakMemoryOf(s12tool + " --help");
  const std::uint64_t peak = PeakMemoryOf(s12tool + " -q -j 4 import 'huge%d.png' frame");
  EXPECT_TRUE(Exists("frame0003.s12"));
#ifdef KVQ_FULL_COUNTS
  EXPECT_LT(peak - std::min(peak, start), std::uint64_t{64} << 20);
#endif
  std::printf("peak %llu MB, %llu MB of it the program's start\n",
              static_cast<unsigned long long>(peak >> 20),
              static_cast<unsigned long long>(start >> 20));
}

// Row 4: a sheet is written a row of cells at a time, so its memory stays flat
// whatever the frame count, and one larger than import takes is warned of.
TEST_F(Robustness, SheetMemoryStaysFlatAndAnOversizedSheetIsWarnedOf) {
#ifdef KVQ_FULL_COUNTS
  constexpr int kFrames = 300;
#else
  constexpr int kFrames = 90;
#endif
  Frames("one", 1);
  for (int n = 0; n < kFrames; ++n) {
    std::filesystem::create_hard_link(File("one0000.s12"), File(FrameName("c", n, ".s12")));
  }
  struct Case {
    std::string options;
    int width, height;
    bool warned;
  };
  const std::vector<Case> cases = {
      {"--columns 1", 8 + 264, 8 + kFrames * 220, 8 + kFrames * 220 > 16384},
      {"--columns 64", 8 + 64 * 264, 8 + ((kFrames + 63) / 64) * 220, true},
      {"--columns 62 --every 1", 8 + 62 * 264, 8 + ((kFrames + 61) / 62) * 220, false},
  };
  const std::string s12tool =
      "cd " + ShellQuoted(dir_->path()) + " && " + ShellQuoted(S12TOOL_PATH);
  const std::uint64_t start = PeakMemoryOf(s12tool + " --help");
  const std::uint64_t peak = PeakMemoryOf(s12tool + " sheet --columns 1 'c%04d.s12' sheet.png");
  for (const Case& c : cases) {
    const CommandResult r = Run("s12tool", "sheet " + c.options + " 'c%04d.s12' sheet.png");
    ASSERT_EQ(r.status, 0) << c.options << ": " << r.err;
    EXPECT_EQ(r.err.find("warning: the sheet is") != std::string::npos, c.warned)
        << c.options << ": " << r.err;
    const Bytes png = Read("sheet.png");
    ASSERT_GT(png.size(), 24u);
    const auto be32 = [&](std::size_t at) {
      return png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    };
    EXPECT_EQ(be32(16), c.width) << c.options;
    EXPECT_EQ(be32(20), c.height) << c.options;
  }
  // The last sheet, row by row, is the one drawn whole in memory.
  const Result<picture::RgbImage> written = picture::DecodePng(Read("sheet.png"));
  ASSERT_TRUE(written.ok()) << written.error().message();
  std::vector<picture::SheetFrame> frames;
  const picture::RgbImage shown = picture::RenderS12(Read("one0000.s12"));
  for (int n = 0; n < kFrames; ++n) frames.push_back({n, shown});
  EXPECT_TRUE(written.value() == picture::DrawSheet(frames, 62));
#ifdef KVQ_FULL_COUNTS
  // The old sheet held every frame and the whole sheet: 300 frames one to a
  // row took 100 MB.
  EXPECT_LT(peak - std::min(peak, start), std::uint64_t{16} << 20);
#endif
  std::printf("peak %llu MB, %llu MB of it the program's start\n",
              static_cast<unsigned long long>(peak >> 20),
              static_cast<unsigned long long>(start >> 20));
}

}  // namespace
}  // namespace kvq
