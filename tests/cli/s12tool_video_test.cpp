// s12tool import with a video: clips the test writes with libavcodec's
// encoders, converted by the program and compared byte for byte with the
// same pictures converted through PNG files; the time options, and damaged,
// foreign and empty inputs refused with exit 1 and no output left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "picture/picture.h"
#include "tests/support/command.h"
#include "tests/support/frame_gen.h"
#include "tests/support/temp_dir.h"
#include "tests/support/video_clip.h"

namespace kvq {
namespace {

using picture::RgbImage;
using testing::ClipCodec;
using testing::CommandResult;
using testing::ShellQuoted;

// Pictures of another size than the frame, each frame different.
std::vector<RgbImage> ClipPictures(int count) {
  std::vector<RgbImage> pictures;
  for (int i = 0; i < count; ++i) {
    const RgbImage shown =
        picture::RenderS12(framegen::MakeS12Frame(framegen::Scene::kMovingShapes, i));
    RgbImage picture(320, 240);  // the frame stretched by 5/4, and a border that moves
    for (int y = 0; y < 240; ++y) {
      for (int x = 0; x < 320; ++x) {
        // The scaling stays inside the 256 by 192 frame: the last column, 319, reads 319 * 4 / 5 =
        // 255 and the last row, 239, reads 191.
        picture.Set(x, y, shown.Get(x * 4 / 5, y * 4 / 5));
        // Width and red both depend on i: picture 0 has 8 columns with red 0, picture 5 has 13
        // with red 200. A frame dropped, repeated or out of order therefore shows up in a
        // comparison.
        if (x < 8 + i) picture.Set(x, y, {(40 * i) & 255, 200, 30});
      }
    }
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

// Holds one set of pictures in two forms, a video and numbered PNG files. Importing both must give
// the same bytes, so the PNG route serves as the expected result for the video route.
class S12ToolVideo : public ::testing::Test {
 protected:
  void SetUp() override {
    pictures_ = ClipPictures(6);
    // At 25 frames a second each picture lasts 0.04 s, which the time options below rely on. The
    // codec has to be lossless: any coding error would end the byte-for-byte match with the PNG
    // files.
    ASSERT_EQ(
        testing::WriteVideoClip(dir_.File("clip.mkv"), pictures_, 25, 1, ClipCodec::kLossless), "");
    std::filesystem::create_directory(dir_.File("png"));
    for (std::size_t i = 0; i < pictures_.size(); ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "png/%04zu.png", i + 1);  // numbered from 1, as ffmpeg does
      framegen::WriteFileBytes(dir_.File(name), picture::EncodePng(pictures_[i]).value());
    }
  }
  CommandResult Run(const std::string& arguments, const std::string& input = "/dev/null") {
    // English whatever the developer's locale: the messages checked are.
    return testing::RunCommandLine(
        "env -u LANGUAGE LC_ALL=C " + ShellQuoted(S12TOOL_PATH) + " " + arguments, dir_, input);
  }
  std::string Q(const std::string& name) const { return ShellQuoted(dir_.File(name)); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(dir_.File(name)); }
  std::vector<std::uint8_t> Bytes(const std::string& name) const {
    return framegen::ReadFileBytes(dir_.File(name));
  }
  // Gives a name relative to the test's folder, numbered from 0 as the program's outputs are. The
  // buffer leaves room for a base of 55 characters; a longer one would be cut without notice.
  std::string Frame(const std::string& base, int number) const {
    char name[64];
    std::snprintf(name, sizeof name, "%s%04d.s12", base.c_str(), number);
    return name;
  }
  // Folders count as entries too, so a test that calls this has to remove the png folder first,
  // and the images it expected as well.
  void ExpectOnlyInputs() {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      const bool input = name.ends_with(".mkv") || name.ends_with(".mp4");
      const bool runner = name == "stdout.txt" || name == "stderr.txt";  // the command's streams
      EXPECT_TRUE(input || runner) << "left behind: " << name;
    }
  }

  testing::TempDir dir_;
  std::vector<RgbImage> pictures_;
};

TEST_F(S12ToolVideo, VideoGivesTheSameImagesAsItsFramesThroughPng) {
  // Each round writes over the images of the round before. The two imports also run with different
  // -j values, so the result must not depend on that number.
  for (const char* options : {"", "--dither fs ", "--fit crop "}) {
    SCOPED_TRACE(options);
    CommandResult r = Run(std::string("-j 3 import ") + options + Q("clip.mkv") + " " + Q("video"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("6 frames"), std::string::npos) << r.out;
    // The output base png sits beside the folder of the same name: the images are png0000.s12 and
    // so on, outside png/.
    r = Run(std::string("-j 2 import ") + options + Q("png/%04d.png") + " " + Q("png"));
    ASSERT_EQ(r.status, 0) << r.err;
    for (int n = 0; n < 6; ++n) {
      ASSERT_TRUE(Exists(Frame("video", n))) << n;
      EXPECT_EQ(Bytes(Frame("video", n)), Bytes(Frame("png", n))) << "frame " << n;
    }
    EXPECT_FALSE(Exists(Frame("video", 6)));
  }
}

TEST_F(S12ToolVideo, TimeOptionsChooseTheFrames) {
  struct Case {
    const char* options;
    std::vector<int> pictures;  // which picture each output frame shows
  };
  // Picture i is shown from i * 0.04 s. At 12.5 frames a second the steps are 0.08 s, which gives
  // pictures 0, 2 and 4. Starting at 0.08 s gives picture 2. At 50 a second from 0.16 s the times
  // are 0.16, 0.18 and 0.20, so picture 4 comes twice before picture 5.
  for (const Case& c : {Case{"--fps 12.5", {0, 2, 4}}, Case{"--start 0.08 --frames 2", {2, 3}},
                        Case{"--fps 50 --start 0:00.16 --duration 0.06", {4, 4, 5}}}) {
    SCOPED_TRACE(c.options);
    // Without a fresh folder the second case, with two frames, would find the third frame of the
    // first case and fail the check for one too many.
    std::filesystem::remove_all(dir_.File("out"));
    std::filesystem::create_directory(dir_.File("out"));
    CommandResult r =
        Run(std::string("import ") + c.options + " " + Q("clip.mkv") + " " + Q("out/t"));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(Run("import " + Q("png/%04d.png") + " " + Q("png")).status, 0);
    for (std::size_t k = 0; k < c.pictures.size(); ++k) {
      EXPECT_EQ(Bytes("out/" + Frame("t", static_cast<int>(k))), Bytes(Frame("png", c.pictures[k])))
          << "output frame " << k;
    }
    EXPECT_FALSE(Exists("out/" + Frame("t", static_cast<int>(c.pictures.size()))));
  }
}

TEST_F(S12ToolVideo, ClipOnStandardInput) {
  // Without --raw the bytes on standard input are taken as a video file, and there is no name
  // whose ending could tell the program so.
  CommandResult r = Run("import - " + Q("piped"), dir_.File("clip.mkv"));
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Run("import " + Q("png/%04d.png") + " " + Q("png")).status, 0);
  for (int n = 0; n < 6; ++n) EXPECT_EQ(Bytes(Frame("piped", n)), Bytes(Frame("png", n))) << n;
}

TEST_F(S12ToolVideo, BadInputsAndOptionsAreRefused) {
  // These files are not needed here, and the folder would count as left behind in the check at the
  // end.
  std::filesystem::remove_all(dir_.File("png"));
  // The ending says video and the content does not, so the refusal has to come from reading the
  // file.
  std::ofstream(dir_.File("notes.mp4")) << std::string(4000, 'x');
  std::vector<char> damaged;
  {
    std::ifstream in(dir_.File("clip.mkv"), std::ios::binary);
    damaged.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Three quarters of the way through six pictures falls about the middle of the fifth. XOR with
    // a value other than zero changes each of the 64 bytes, whatever it was.
    for (std::size_t i = damaged.size() * 3 / 4; i < damaged.size() * 3 / 4 + 64; ++i)
      damaged[i] ^= 0x5A;
    std::ofstream(dir_.File("damaged.mkv"), std::ios::binary)
        .write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
  }
  struct Case {
    std::string arguments;
    int status;
    std::string message;
  };
  // Every case writes to the base a, so any image left by one of them is caught at the end. The
  // clip lasts 6 * 0.04 = 0.24 s, which puts a start at 9 s past its end. The folder frames/ does
  // not exist, yet the last case expects status 2: the options are refused before files are looked
  // for.
  const std::vector<Case> cases = {
      {"import " + Q("notes.mp4") + " " + Q("a"), 1, "notes.mp4: not a video or picture file"},
      {"import " + Q("missing.mkv") + " " + Q("a"), 1, "missing.mkv: no such file"},
      {"import " + Q("clip.mkv") + " --start 9 " + Q("a"), 1, "no frames in the range asked for"},
      {"import --fps 0 " + Q("clip.mkv") + " " + Q("a"), 2, "--fps: frame rate 0 is out of range"},
      {"import --fps abc " + Q("clip.mkv") + " " + Q("a"), 2, "--fps: 'abc' is no frame rate"},
      {"import --start 1:75 " + Q("clip.mkv") + " " + Q("a"), 2, "--start: '1:75' is no time"},
      {"import --duration 0 " + Q("clip.mkv") + " " + Q("a"), 2,
       "--duration: '0' is no time above 0"},
      {"import --fps 25 " + Q("frames/%04d.png") + " " + Q("a"), 2, "take a video"},
  };
  for (const Case& c : cases) {
    const CommandResult r = Run(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << "\n" << r.err;
  }
  // Damage in the fifth picture: the four before it are written whole, and
  // nothing under the name of a frame that was not.
  const CommandResult r = Run("-j 1 import " + Q("damaged.mkv") + " " + Q("d"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("damaged.mkv: damaged video"), std::string::npos) << r.err;
  // Counts the unbroken run of frames from 0. The checks then need only that at least one of the
  // six is missing and that the message gives the same count, not an exact number.
  int written = 0;
  while (Exists(Frame("d", written))) ++written;
  EXPECT_LT(written, 6);
  EXPECT_NE(r.err.find("(" + std::to_string(written) + " frames written before it)"),
            std::string::npos)
      << r.err;
  for (int n = 0; n < written; ++n) {
    EXPECT_EQ(Bytes(Frame("d", n)).size(), kS12FileSize);
    // Removing the counted frames leaves the last check to find anything else, such as a later
    // frame after a gap or a temporary file.
    std::filesystem::remove(dir_.File(Frame("d", n)));
  }
  ExpectOnlyInputs();
}

}  // namespace
}  // namespace kvq
