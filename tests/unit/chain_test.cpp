// The whole chain on generated sequences: S12 -> KVQ -> ZRT -> "_.s12", each
// program through its own sequence run on real files.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "run/compress_program.h"
#include "run/decode_program.h"
#include "run/transcode_program.h"
#include "tests/support/frame_gen.h"
#include "tests/support/recording_ui.h"
#include "tests/support/temp_dir.h"

namespace kvq {
namespace {

using framegen::ReadFileBytes;
using framegen::Scene;

// Keeps each frame's reconstruction as the run stores it.
class RecordingCompressStep : public CompressStep {
 public:
  // The base call comes first so that its own work on the stored frame still happens. The bytes
  // are copied because `image` refers to the compressor's own buffer, and the S12 header is left
  // out so that the copy lines up with the body of a decoded file.
  void FrameStored() override {
    CompressStep::FrameStored();
    const auto& image = compressor().reconstruction().bytes;
    reconstructions.emplace_back(image.begin() + kS12HeaderSize, image.begin() + kS12FileSize);
  }
  std::vector<std::vector<std::uint8_t>> reconstructions;
};

// Runs one program over a numbered sequence from its first file, with a fresh UI and registry. The
// UI never asks to stop, so the run is expected to go on until the next number has no file. That
// ending must give exactly one run message; a different or a further message fails the test.
RunSummary RunProgram(const ProgramRow& row, FrameStep& step, const std::string& name,
                      int tolerance = 8) {
  testing::RecordingUi ui(name, tolerance);
  AllocRegistry registry;
  const RunSummary summary = RunSequence(row, step, ui, registry);
  EXPECT_EQ(ui.run_messages, std::vector<std::string>{"ファイルが見つかりません"}) << name;
  return summary;
}

// The tolerance may be zero or negative; the suite below goes down to -20.
struct ChainCase {
  Scene scene;
  int frames;
  int tolerance;
};

class Chain : public ::testing::TestWithParam<ChainCase> {};

// Each program reads the files the previous one left in the folder: seq0000.s12 gives seq0000.kvq,
// then seq0000.zrt, then seq0000_.s12. The decoder is given files alone, so matching the
// compressor's reconstruction on every frame shows that the two do not drift apart.
TEST_P(Chain, DecodedImagesEqualTheCompressorsReconstruction) {
  const ChainCase& c = GetParam();
  testing::TempDir dir;
  const std::string base = dir.File("seq");
  framegen::WriteS12Sequence(base, c.scene, c.frames);

  RecordingCompressStep compress;
  EXPECT_EQ(RunProgram(kCompressorRow, compress, base + "0000.s12", c.tolerance).frames_written,
            c.frames);
  TranscodeStep transcode;
  EXPECT_EQ(RunProgram(kTranscoderRow, transcode, base + "0000.kvq").frames_written, c.frames);
  DecodeStep decode;
  EXPECT_EQ(RunProgram(kDecoderRow, decode, base + "0000.zrt").frames_written, c.frames);

  // Guards the indexing below: one reconstruction per frame.
  ASSERT_EQ(compress.reconstructions.size(), static_cast<std::size_t>(c.frames));
  for (int i = 0; i < c.frames; ++i) {
    const std::string stem = base + NumberText(i);
    const auto kvq = ReadFileBytes(stem + ".kvq");
    EXPECT_EQ(ReadFileBytes(stem + ".zrt").size(), kvq.size()) << "frame " << i;
    const auto image = ReadFileBytes(stem + "_.s12");
    ASSERT_EQ(image.size(), kS12FileSize);
    EXPECT_TRUE(std::equal(kS12Header.begin(), kS12Header.end(), image.begin()));
    EXPECT_TRUE(std::equal(image.begin() + kS12HeaderSize, image.end(),
                           compress.reconstructions[static_cast<std::size_t>(i)].begin()))
        << "frame " << i << " decodes differently from the compressor's reconstruction";
  }
}

// A run begins from a black reference whatever the same step did before: a
// second run over the same files writes the same outputs.
TEST(Chain, EveryRunStartsFromABlackReference) {
  // The same step object serves both runs, so a reference left over from the first would carry
  // into the second.
  testing::TempDir dir;
  const std::string base = dir.File("seq");
  framegen::WriteS12Sequence(base, Scene::kStill, 1);
  const auto run_twice = [&](const ProgramRow& row, FrameStep& step, const std::string& input,
                             const std::string& output) {
    RunProgram(row, step, base + input);
    // Read before the second run, which writes to the same name.
    const auto first = ReadFileBytes(base + output);
    RunProgram(row, step, base + input);
    EXPECT_EQ(ReadFileBytes(base + output), first) << output << " differs in the second run";
  };
  CompressStep compress;
  run_twice(kCompressorRow, compress, "0000.s12", "0000.kvq");
  TranscodeStep transcode;
  // One pass is enough here, as it supplies the decoder's input.
  RunProgram(kTranscoderRow, transcode, base + "0000.kvq");
  DecodeStep decode;
  run_twice(kDecoderRow, decode, "0000.zrt", "0000_.s12");
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Chain,
    ::testing::Values(ChainCase{Scene::kStill, 4, 8}, ChainCase{Scene::kStill, 3, 0},
                      ChainCase{Scene::kMovingShapes, 5, 8}, ChainCase{Scene::kMovingShapes, 4, 0},
                      ChainCase{Scene::kMovingShapes, 4, 40},
                      ChainCase{Scene::kMovingShapes, 3, -9}, ChainCase{Scene::kFlashes, 4, 8},
                      ChainCase{Scene::kFlashes, 3, 40}, ChainCase{Scene::kNoise, 2, 8},
                      ChainCase{Scene::kNoise, 2, -20}, ChainCase{Scene::kBlack, 2, 8}),
    [](const ::testing::TestParamInfo<ChainCase>& param_info) {
      // GoogleTest allows only letters, digits and underscores in these names, so -9 becomes
      // minus_9.
      const int tol = param_info.param.tolerance;
      return std::string(framegen::SceneName(param_info.param.scene)) + "_tolerance_" +
             (tol < 0 ? "minus_" + std::to_string(-tol) : std::to_string(tol));
    });

}  // namespace
}  // namespace kvq
