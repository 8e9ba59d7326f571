// s12tool and '-': standard input or output wherever one file is read or
// written, a clear refusal where numbered files are meant, never a file named
// '-'; its -h and -V, and its messages in Japanese; S12 inputs checked as
// kvqpack checks them.
#include <gtest/gtest.h>

#include <filesystem>

#include "picture/picture.h"
#include "tests/support/command.h"
#include "tests/support/frame_gen.h"
#include "tests/support/temp_dir.h"

namespace kvq {
namespace {

using testing::CommandResult;
using testing::ShellQuoted;

class S12ToolStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    framegen::WriteS12Sequence(dir_.File("clip"), framegen::Scene::kMovingShapes, 3);
  }
  CommandResult Run(const std::string& arguments, const std::string& input = "/dev/null",
                    const std::string& stdout_to = {}) {
    return testing::RunCommandLine("cd " + ShellQuoted(dir_.path()) +
                                       " && env -u LANGUAGE LC_ALL=C " + ShellQuoted(S12TOOL_PATH) +
                                       " " + arguments,
                                   dir_, input, stdout_to);
  }
  std::vector<std::uint8_t> Bytes(const std::string& name) {
    return framegen::ReadFileBytes(dir_.File(name));
  }
  bool Exists(const std::string& name) { return std::filesystem::exists(dir_.File(name)); }

  testing::TempDir dir_;
};

TEST_F(S12ToolStreams, DashIsStandardInputOrOutputForOneFile) {
  ASSERT_EQ(Run("-q export clip0001.s12 one.png").status, 0);
  // export: to standard output, and from standard input.
  CommandResult r = Run("export clip0001.s12 -", "/dev/null", dir_.File("piped.png"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Bytes("piped.png"), Bytes("one.png"));
  EXPECT_NE(r.err.find("s12tool export: 1 picture"), std::string::npos)
      << "the message goes to stderr while stdout carries the picture: " << r.err;
  r = Run("-q export - from_stdin.png", dir_.File("clip0001.s12"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Bytes("from_stdin.png"), Bytes("one.png"));
  // A PNG on standard input is told by its signature.
  r = Run("compare --csv - clip0001.s12", dir_.File("one.png"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("all,inf,"), std::string::npos) << r.out;
  // sheet: to standard output.
  ASSERT_EQ(Run("-q sheet clip%04d.s12 sheet.png").status, 0);
  r = Run("-q sheet clip%04d.s12 -", "/dev/null", dir_.File("piped_sheet.png"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Bytes("piped_sheet.png"), Bytes("sheet.png"));
  EXPECT_FALSE(Exists("-")) << "no file named '-'";
}

TEST_F(S12ToolStreams, DashIsRefusedWhereNumberedFilesAreMeant) {
  struct Case {
    const char* arguments;
    const char* complaint;
  };
  for (const Case& c : {Case{"import clip%04d.s12 -", "'-' cannot name them"},
                        Case{"export clip%04d.s12 -", "give two patterns or two file names"},
                        Case{"export - out%04d.png", "give two patterns or two file names"}}) {
    const CommandResult r = Run(c.arguments);
    EXPECT_EQ(r.status, 2) << c.arguments << "\n" << r.err;
    EXPECT_NE(r.err.find(c.complaint), std::string::npos) << c.arguments << "\n" << r.err;
  }
  EXPECT_FALSE(Exists("-") || Exists("-0000.s12"));
}

TEST_F(S12ToolStreams, ItsOwnMessagesAreJapaneseWhenTheLocaleAsks) {
  const std::string japanese = "env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=ja_JP.UTF-8 ";
  CommandResult r =
      testing::RunCommandLine("cd " + ShellQuoted(dir_.path()) + " && " + japanese +
                                  ShellQuoted(S12TOOL_PATH) + " import clip%04d.s12 -",
                              dir_);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "s12tool: import は番号付きのファイル OUTNAME0000.s12, ... を書き込みます。'-' "
            "はその名前になりません\n");
  r = testing::RunCommandLine(japanese + ShellQuoted(S12TOOL_PATH) + " sheet --help", dir_);
  EXPECT_NE(r.out.find("1 行あたりのフレーム数 (既定 8)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("このヘルプを表示して終了します"), std::string::npos) << r.out;
  // The help's own headings too.
  r = testing::RunCommandLine(japanese + ShellQuoted(S12TOOL_PATH) + " --help", dir_);
  EXPECT_NE(r.out.find("使い方: s12tool [オプション] コマンド\n\nオプション:\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nコマンド:\n  import"), std::string::npos) << r.out;
  r = testing::RunCommandLine(japanese + ShellQuoted(S12TOOL_PATH) + " compare --help", dir_);
  EXPECT_NE(r.out.find("\n引数:\n  A B"), std::string::npos) << r.out;
  // A short image's warning and the summary, once English joined to a Japanese problem.
  std::vector<std::uint8_t> short_image = Bytes("clip0001.s12");
  short_image.resize(30007);
  framegen::WriteFileBytes(dir_.File("short.s12"), short_image);
  r = testing::RunCommandLine("cd " + ShellQuoted(dir_.path()) + " && " + japanese +
                                  ShellQuoted(S12TOOL_PATH) + " export short.s12 short.png",
                              dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "s12tool: 警告: short.s12: 30007 バイトで、49159 でも 54279 でもありません (192 行か "
            "212 行)。それでも S12 画像として読みました\n");
  EXPECT_EQ(r.out, "s12tool export: 1 枚の画像\n");
  // Two problems of one image, joined as Japanese joins sentences.
  short_image[0] = 0;
  framegen::WriteFileBytes(dir_.File("bad.s12"), short_image);
  r = testing::RunCommandLine("cd " + ShellQuoted(dir_.path()) + " && " + japanese +
                                  ShellQuoted(S12TOOL_PATH) + " -q export bad.s12 bad.png",
                              dir_);
  EXPECT_EQ(r.err,
            "s12tool: 警告: bad.s12: ヘッダが 00 00 00 FF BF 00 00 で、FE 00 00 FF BF 00 00 "
            "ではありません。30007 バイトで、49159 でも 54279 でもありません (192 行か 212 "
            "行)。それでも S12 画像として読みました\n");
  // The picture library's own reasons too.
  framegen::WriteFileBytes(dir_.File("empty.png"), {});
  r = testing::RunCommandLine("cd " + ShellQuoted(dir_.path()) + " && " + japanese +
                                  ShellQuoted(S12TOOL_PATH) + " import empty.png out0000.s12",
                              dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "s12tool: empty.png: PNG ファイルではありません (その前に 0 "
            "フレームを書き込みました)\n");
  // compare's rows, the overall one's label as wide as a frame number.
  r = testing::RunCommandLine("cd " + ShellQuoted(dir_.path()) + " && " + japanese +
                                  ShellQuoted(S12TOOL_PATH) + " compare clip0001.s12 clip0001.s12",
                              dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      r.out,
      "0000     PSNR     inf dB  最大の差 dY  0 dJ  0 dK  0  違うタイル     0 /   768 (0.0%)\n"
      "全体     PSNR     inf dB  最大の差 dY  0 dJ  0 dK  0  違うタイル     0 /   768 (0.0%)\n");
}

TEST_F(S12ToolStreams, HelpAndVersion) {
  CommandResult r = Run("-V");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("s12tool ", 0), 0u) << r.out;
  for (const char* command : {"", "import ", "export ", "compare ", "sheet "}) {
    r = Run(std::string(command) + "--help");
    EXPECT_EQ(r.status, 0) << command;
    for (const char* internal : {"TEXT", "REQUIRED", "INT:", "[0 - ", "{"}) {
      EXPECT_EQ(r.out.find(internal), std::string::npos) << command << internal << "\n" << r.out;
    }
  }
  EXPECT_NE(Run("--help").out.find("Exit status"), std::string::npos);
  EXPECT_EQ(Run("").status, 2) << "no command";
}

TEST_F(S12ToolStreams, S12InputsAreCheckedAsTheCompressorChecksThem) {
  std::vector<std::uint8_t> png = Bytes("clip0001.s12");
  const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::copy(std::begin(signature), std::end(signature), png.begin());
  framegen::WriteFileBytes(dir_.File("fake.s12"), png);
  CommandResult r = Run("-q export fake.s12 fake.png");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: fake.s12: a PNG picture, not an S12 image"), std::string::npos)
      << r.err;
  framegen::WriteFileBytes(dir_.File("short.s12"),
                           std::vector<std::uint8_t>(png.begin() + 4, png.begin() + 1004));
  r = Run("-q export short.s12 short.png");
  EXPECT_NE(r.err.find("1000 bytes, neither 49159 nor 54279"), std::string::npos) << r.err;
  r = Run("-q export clip0001.s12 fine.png");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace kvq
