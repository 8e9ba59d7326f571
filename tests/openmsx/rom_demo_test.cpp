// The ROM demo on an MSX2+ in openMSX (C-BIOS, headless): the chain's programs
// make a sequence, kvqrom packs it, openMSX plays it, and after the last frame
// VRAM page 0 must equal the decoder's last image byte for byte and the
// screenshot must equal that image's PNG export pixel for pixel.
#include <gtest/gtest.h>
#include <spng.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/frame_gen.h"
#include "tests/support/openmsx_run.h"
#include "tests/support/temp_dir.h"

namespace kvq {
namespace {

using Bytes = std::vector<std::uint8_t>;
using framegen::ReadFileBytes;

constexpr int kWidth = 256;
constexpr int kHeight = 192;
constexpr std::size_t kPixelOffset = 7;  // behind the S12 header

int RunShell(const std::string& command) { return std::system(command.c_str()); }

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

struct RgbPicture {
  int width = 0;
  int height = 0;
  Bytes rgb;  // 3 bytes a pixel, rows top to bottom

  const std::uint8_t* At(int x, int y) const {
    return rgb.data() + 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                             static_cast<std::size_t>(x));
  }
};

std::optional<RgbPicture> ReadPng(const std::string& path) {
  const Bytes file = ReadFileBytes(path);
  if (file.empty()) return std::nullopt;
  spng_ctx* ctx = spng_ctx_new(0);
  RgbPicture picture;
  spng_ihdr header{};
  std::size_t size = 0;
  bool ok = spng_set_png_buffer(ctx, file.data(), file.size()) == 0 &&
            spng_get_ihdr(ctx, &header) == 0 &&
            spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size) == 0;
  if (ok) {
    picture.width = static_cast<int>(header.width);
    picture.height = static_cast<int>(header.height);
    picture.rgb.resize(size);
    ok = spng_decode_image(ctx, picture.rgb.data(), size, SPNG_FMT_RGB8, 0) == 0;
  }
  spng_ctx_free(ctx);
  if (!ok) return std::nullopt;
  return picture;
}

// Whether `frame` (256x192) appears unchanged in `screen` with its top-left
// pixel at (left, top).
bool ShowsAt(const RgbPicture& screen, const RgbPicture& frame, int left, int top) {
  for (int y = 0; y < kHeight; ++y) {
    if (!std::equal(frame.At(0, y), frame.At(0, y) + 3 * kWidth, screen.At(left, y + top)))
      return false;
  }
  return true;
}

// Where the display area lies inside the raw screenshot (the border around it
// is the renderer's business), or nullopt when the frame is not shown at all.
std::optional<std::pair<int, int>> FindFrame(const RgbPicture& screen, const RgbPicture& frame) {
  for (int top = 0; top + kHeight <= screen.height; ++top) {
    for (int left = 0; left + kWidth <= screen.width; ++left) {
      if (ShowsAt(screen, frame, left, top)) return std::make_pair(left, top);
    }
  }
  return std::nullopt;
}

// A first frame of noise (long enough to cross two RAM pages and two ROM
// banks) followed by moving shapes: NAME0000.s12 ...
void WriteGeneratedSequence(const std::string& base, int frames) {
  framegen::WriteFileBytes(base + "0000.s12", framegen::MakeS12Frame(framegen::Scene::kNoise, 0));
  for (int i = 1; i < frames; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%04d", i);
    framegen::WriteFileBytes(base + number + ".s12",
                             framegen::MakeS12Frame(framegen::Scene::kMovingShapes, i));
  }
}

TEST(RomDemo, LastFrameInOpenMsxEqualsTheDecodersImageAndItsPngExport) {
  if (!testing::HaveOpenMsx()) GTEST_SKIP() << "openmsx is not installed: the ROM demo was not run";
  testing::TempDir dir;
  const std::string base = dir.File("seq");
  constexpr int kFrames = 5;
  WriteGeneratedSequence(base, kFrames);
  ASSERT_EQ(RunShell(std::string(KVQPACK_PATH) + " -q " + Quoted(base + "0000.s12")), 0);
  ASSERT_EQ(RunShell(std::string(KVQ2ZRT_PATH) + " -q " + Quoted(base + "0000.kvq")), 0);
  ASSERT_EQ(RunShell(std::string(ZRT2YJK_PATH) + " -q " + Quoted(base + "0000.zrt")), 0);
  ASSERT_GT(ReadFileBytes(base + "0000.zrt").size(), 0x8000u) << "the first frame is too short";
  const std::string rom = dir.File("demo.rom");
  ASSERT_EQ(
      RunShell(std::string(KVQROM_PATH) + " -q " + Quoted(base + "0000.zrt") + " " + Quoted(rom)),
      0);

  const testing::OpenMsxRun run =
      testing::RunOpenMsx(dir, "C-BIOS_MSX2+", rom, "ASCII16", PLAY_ROM_TCL,
                          "KVQ_ROM_TEST_OUT=" + testing::ShellQuoted(dir.path()));
  ASSERT_TRUE(run.ok()) << run.Failure();

  const std::string last = base + "000" + std::to_string(kFrames - 1) + "_.s12";
  const Bytes image = ReadFileBytes(last);
  const Bytes vram = ReadFileBytes(dir.File("vram.bin"));
  ASSERT_EQ(vram.size(), static_cast<std::size_t>(kWidth * kHeight))
      << "the ROM did not reach its last frame";
  EXPECT_TRUE(std::equal(vram.begin(), vram.end(), image.begin() + kPixelOffset))
      << "VRAM differs from the decoder's last image";

  const std::string exported = dir.File("last.png");
  ASSERT_EQ(
      RunShell(std::string(S12TOOL_PATH) + " export " + Quoted(last) + " " + Quoted(exported)), 0);
  const auto frame = ReadPng(exported);
  const auto screen = ReadPng(dir.File("screen.png"));
  ASSERT_TRUE(frame && screen);
  ASSERT_EQ(frame->width, kWidth);
  ASSERT_EQ(frame->height, kHeight);
  EXPECT_TRUE(FindFrame(*screen, *frame).has_value())
      << "the screenshot does not show the decoder's last image";
}

}  // namespace
}  // namespace kvq
