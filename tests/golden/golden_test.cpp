// Every output byte of the three programs, pinned. Small generated sequences
// of each kind at five tolerances, and the whole still picture at one, go
// through kvqpack's, kvq2zrt's and zrt2yjk's runs on real files, twice by the
// same steps, and each output file must equal, byte for byte, the file of its
// name in golden/expected/, kept there gzip-compressed (NAME.gz: the S12
// images are mostly black, so the folder shrinks about sixfold). A file that
// differs is told by its first differing field (tile, run, field, both
// values) or, for an image, its first differing pixel; `kvqdump` prints a
// whole stream field by field (`zcat` the expected one first).
//
// The expected files are kept, not remade by the test: should an output
// change on purpose, run this test with KVQ_GOLDEN_KEEP set to an empty
// folder, where the runs then leave their files, compress that folder's
// *.kvq, *.zrt and *_.s12 files over golden/expected/ with `gzip -9 -n -c
// NAME > golden/expected/NAME.gz` (-n keeps name and time out, so the same
// output gives the same bytes) and review the difference (`kvqdump` on both
// sides, `cmp -l`) before committing it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "run/compress_program.h"
#include "run/decode_program.h"
#include "run/transcode_program.h"
#include "tests/support/frame_gen.h"
#include "tests/support/recording_ui.h"
#include "tests/support/temp_dir.h"
#include "tools/kvqdump/stream_dump.h"

namespace kvq {
namespace {

using framegen::Scene;

constexpr int kFrames = 3;  // a first frame, its refinement or change, and one more
constexpr Scene kScenes[] = {Scene::kBlack, Scene::kStill,   Scene::kMovingShapes,
                             Scene::kNoise, Scene::kFlashes, Scene::kPan};
constexpr int kTolerances[] = {-8, 0, 3, 8, 40};
constexpr const char* kOutputExtensions[] = {".kvq", ".zrt", "_.s12"};
constexpr const char* kStoredExtension = ".gz";

// One tile in kSparseStride keeps the generated picture, spread over the whole
// frame; the others are black. That keeps every decision the picture calls
// for while the test stays fast in Debug and sanitizer builds.
constexpr int kSparseStride = 8;

bool KeepsPicture(Tile tile) { return (tile.tx + 3 * tile.ty) % kSparseStride == 0; }

std::vector<std::uint8_t> SparseFrame(Scene scene, int number) {
  std::vector<std::uint8_t> file = framegen::MakeS12Frame(scene, number);
  for (int index = 0; index < kTileCount; ++index) {
    const Tile tile = Tile::FromIndex(index);
    if (KeepsPicture(tile)) continue;
    for (int row = 0; row < kTileSize; ++row) {
      const std::size_t at = TileOrigin(tile) + static_cast<std::size_t>(row) * kRowBytes;
      std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(at), kTileSize, std::uint8_t{0});
    }
  }
  return file;
}

// The bytes a stored expected file holds, decompressed; nothing when it is
// not a whole gzip file, so a file stored uncompressed or cut short fails.
std::optional<std::vector<std::uint8_t>> ReadGzipBytes(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[1 << 16];
  int got = 0;
  while ((got = gzread(file, chunk, sizeof chunk)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  const bool whole = got == 0 && gzdirect(file) == 0;
  if (gzclose(file) != Z_OK || !whole) return std::nullopt;
  return bytes;
}

// What differs between an expected output file and the one just written,
// field by field for a stream; empty when they are the same bytes.
std::string Difference(std::string_view extension, const std::vector<std::uint8_t>& expected,
                       const std::vector<std::uint8_t>& actual) {
  if (extension == ".kvq") return dump::FirstDifference(expected, actual, dump::StreamKind::kKvq);
  if (extension == ".zrt") return dump::FirstDifference(expected, actual, dump::StreamKind::kZrt);
  return dump::FirstS12Difference(expected, actual);
}

std::string ToleranceLabel(int tolerance) {
  return tolerance < 0 ? "minus_" + std::to_string(-tolerance) : std::to_string(tolerance);
}

struct GoldenCase {
  Scene scene;
  int tolerance;
  bool whole = false;  // every tile of the picture, not one in kSparseStride
  std::string name() const {
    return std::string(framegen::SceneName(scene)) + (whole ? "_whole" : "");
  }
  std::string base() const { return name() + "_t" + std::to_string(tolerance) + "_"; }
};

void PrintTo(const GoldenCase& c, std::ostream* os) {
  *os << c.name() << " at tolerance " << c.tolerance;
}

// The whole still picture as well: of all these sequences, the one whose
// tiles tie between the absolute and the differential form (at tolerance 40),
// so the tie rule is pinned too.
constexpr int kWholeStillTolerances[] = {40};

std::vector<GoldenCase> AllCases() {
  std::vector<GoldenCase> cases;
  for (const Scene scene : kScenes)
    for (const int tolerance : kTolerances) cases.push_back({scene, tolerance});
  for (const int tolerance : kWholeStillTolerances)
    cases.push_back({Scene::kStill, tolerance, true});
  return cases;
}

void RunProgram(const ProgramRow& row, FrameStep& step, const std::string& name,
                int tolerance = 8) {
  testing::RecordingUi ui(name, tolerance);
  AllocRegistry registry;
  const RunSummary summary = RunSequence(row, step, ui, registry);
  ASSERT_EQ(summary.frames_written, kFrames) << name;
}

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, EveryOutputFileMatchesItsExpectedFile) {
  const GoldenCase& c = GetParam();
  std::optional<testing::TempDir> temp;
  const char* keep = std::getenv("KVQ_GOLDEN_KEEP");
  if (keep == nullptr) temp.emplace();
  const std::string folder = keep != nullptr ? std::string(keep) : temp->path();
  const std::string base = folder + "/" + c.base();
  for (int i = 0; i < kFrames; ++i) {
    framegen::WriteFileBytes(base + NumberText(i) + ".s12", c.whole
                                                                ? framegen::MakeS12Frame(c.scene, i)
                                                                : SparseFrame(c.scene, i));
  }

  // The same bytes from a second run of the same steps (each run starts
  // afresh) and, where tiles tie, from the straightforward search, which
  // decides ties on a path of its own (elsewhere the fast search is compared
  // with it directly).
  CompressStep fast;
  CompressStep straightforward(CompressorOptions{1, CodeSearch::Method::kStraightforward});
  TranscodeStep transcode;
  DecodeStep decode;
  std::vector<std::pair<const char*, CompressStep*>> passes = {
      {"first run", &fast}, {"second run of the same steps", &fast}};
  if (c.whole) passes.emplace_back("straightforward search", &straightforward);
  for (const auto& [pass, compress] : passes) {
    RunProgram(kCompressorRow, *compress, base + "0000.s12", c.tolerance);
    RunProgram(kTranscoderRow, transcode, base + "0000.kvq");
    RunProgram(kDecoderRow, decode, base + "0000.zrt");
    for (int i = 0; i < kFrames; ++i) {
      for (const char* extension : kOutputExtensions) {
        const std::string file = c.base() + NumberText(i) + extension;
        const std::string expected_file =
            std::string(KVQ_GOLDEN_EXPECTED) + "/" + file + kStoredExtension;
        ASSERT_TRUE(std::filesystem::is_regular_file(expected_file))
            << expected_file << " is missing";
        const std::optional<std::vector<std::uint8_t>> expected = ReadGzipBytes(expected_file);
        ASSERT_TRUE(expected.has_value()) << expected_file << " is not a whole gzip file";
        const std::string difference =
            Difference(extension, *expected, framegen::ReadFileBytes(folder + "/" + file));
        if (!difference.empty()) {
          ADD_FAILURE() << c.name() << " sequence, tolerance " << c.tolerance << ", frame "
                        << NumberText(i) << ", " << pass << ": " << file << " changed, "
                        << difference;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, Golden, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& param_info) {
                           return param_info.param.name() + "_tolerance_" +
                                  ToleranceLabel(param_info.param.tolerance);
                         });

TEST(Golden, ExpectedFolderHoldsExactlyTheFilesOfTheCases) {
  std::set<std::string> wanted;
  for (const GoldenCase& c : AllCases())
    for (int i = 0; i < kFrames; ++i)
      for (const char* extension : kOutputExtensions)
        wanted.insert(c.base() + NumberText(i) + extension + kStoredExtension);
  std::set<std::string> present;
  for (const auto& entry : std::filesystem::directory_iterator(KVQ_GOLDEN_EXPECTED))
    present.insert(entry.path().filename().string());
  EXPECT_EQ(present, wanted);
  EXPECT_EQ(wanted.size(), AllCases().size() * kFrames * std::size(kOutputExtensions));
}

}  // namespace
}  // namespace kvq
