// kvqrom: packs the Z80 player, its start-up and a ZRT sequence into an
// ASCII16 MegaROM that plays the sequence once on an MSX2+:
//   kvqrom [-n N] [-q] clip0000.zrt clip.rom
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "player/rom_image.h"

namespace {

// Exit status for failures while reading frames, building or writing the ROM; main returns 2 for
// an INPUT name it refuses.
constexpr int kExitFailure = 1;
// Frame numbers run from 0 to 9999, the most that "%04d" prints in the four digits FrameName
// replaces.
constexpr int kMaxFrames = 10000;

// Name of frame `number`: a printf pattern such as clip%04d.zrt, or any file
// of the sequence (NAME0000.zrt), whose last 8 characters are the number and
// the extension.
std::string FrameName(const std::string& pattern, int number) {
  char digits[16];
  if (pattern.find('%') != std::string::npos) {
    std::vector<char> name(pattern.size() + 16);
    std::snprintf(name.data(), name.size(), pattern.c_str(), number);
    return name.data();
  }
  std::snprintf(digits, sizeof digits, "%04d", number);
  // The last 8 characters give way to the new number and the old extension: clip0000.zrt has 12,
  // so the stem is the first 4 and frame 7 becomes clip0007.zrt. A name shorter than 8 has no
  // stem, so a.zrt gives 0000.zrt. The extension is cut at size() - 4, so a name without % must
  // have at least 4 characters, which main checks first.
  const std::size_t stem = pattern.size() >= 8 ? pattern.size() - 8 : 0;
  return pattern.substr(0, stem) + digits + pattern.substr(pattern.size() - 4);
}

// Replaces the contents of `bytes` with the whole file. A file that cannot be opened gives false
// and leaves `bytes` as it was; main takes that as the end of the sequence.
bool ReadFrame(const std::string& name, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "kvqrom: packs the Z80 player and a ZRT sequence (NAME0000.zrt, ...) into an ASCII16\n"
      "MegaROM that plays it once on an MSX2+ in SCREEN 12, one frame per N vertical blanks."};
  std::string input, output;
  int vblanks = kvq::rom::kDefaultVblanks;
  bool quiet = false;
  app.add_option("INPUT", input, "Any ZRT file of the sequence, or a pattern such as clip%04d.zrt")
      ->required();
  app.add_option("OUTPUT", output, "The ROM file to write")->required();
  app.add_option("-n,--vblanks", vblanks,
                 "Vertical blanks per frame (default 2: 25 fps on a 50 Hz machine); a frame "
                 "that takes longer to decode simply shows later")
      ->check(CLI::Range(1, 255));
  app.add_flag("-q,--quiet", quiet, "Print nothing unless something went wrong");
  // On a wrong command line, and after --help, the macro returns from main with CLI11's own exit
  // code, so the code below sees both names set and vblanks within 1 to 255.
  CLI11_PARSE(app, argc, argv);

  // A pattern of 4 or more characters passes whatever its extension. Any shorter input fails the
  // test below, since it cannot equal a 4-character extension, and that keeps FrameName's cut at
  // size() - 4 in range.
  if (input.size() < 4 || input.find('%') == std::string::npos) {
    const std::string tail = input.size() >= 4 ? input.substr(input.size() - 4) : input;
    if (tail != ".zrt" && tail != ".ZRT") {
      std::fprintf(stderr, "kvqrom: %s: give a ZRT file of the sequence\n", input.c_str());
      return 2;
    }
  }
  std::vector<std::vector<std::uint8_t>> frames;
  std::vector<std::uint8_t> bytes;
  // The count of frames read so far is also the next number to try, so reading starts at frame 0
  // even if INPUT names clip0007.zrt, and stops at the first gap: with 0000, 0001 and 0003
  // present, two frames are packed.
  while (static_cast<int>(frames.size()) < kMaxFrames &&
         ReadFrame(FrameName(input, static_cast<int>(frames.size())), bytes)) {
    frames.push_back(bytes);
  }
  if (frames.empty()) {
    std::fprintf(stderr, "kvqrom: %s: cannot read the first frame\n", FrameName(input, 0).c_str());
    return kExitFailure;
  }
  auto rom = kvq::rom::BuildRom(frames, vblanks);
  // BuildRom gives either an error text or the image. The text has to be ruled out here, because
  // std::get below throws if the variant holds the other type.
  if (const auto* error = std::get_if<std::string>(&rom)) {
    std::fprintf(stderr, "kvqrom: %s\n", error->c_str());
    return kExitFailure;
  }
  const auto& image = std::get<std::vector<std::uint8_t>>(rom);
  const kvq::FileStatus status = kvq::WriteWholeFile(output, image);
  if (!status.ok()) {
    std::fprintf(stderr, "kvqrom: %s: %s\n", output.c_str(), std::string(status.Text()).c_str());
    return kExitFailure;
  }
  if (!quiet) {
    std::printf("kvqrom: %zu frames, %zu KB ROM (ASCII16), %d blanks per frame: %s\n",
                frames.size(), image.size() / 1024, vblanks, output.c_str());
  }
  return 0;
}
