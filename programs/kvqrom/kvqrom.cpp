// kvqrom: packs the Z80 player, its start-up and a ZRT sequence into an
// ASCII16 MegaROM that plays the sequence once on an MSX2+:
//   kvqrom [-n N] [-q] clip0000.zrt clip.rom
#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "run/exit_codes.h"
#include "run/file_io.h"
#include "run/frame_names.h"
#include "z80/rom_image.h"

namespace {

constexpr std::string_view kZrtExtension = ".zrt";

// The names of a sequence's frames: from a printf-style pattern such as
// clip%04d.zrt, or from any file of the sequence (NAME0000.zrt), named as the
// chain's programs name theirs.
class FrameNames {
 public:
  explicit FrameNames(kvq::NumberedPattern pattern) : pattern_(std::move(pattern)) {}
  FrameNames(std::string base, std::string extension)
      : base_(std::move(base)), extension_(std::move(extension)) {}

  std::string Name(int number) const {
    return pattern_ ? pattern_->Name(number) : kvq::FrameStem(base_, number) + extension_;
  }

 private:
  std::optional<kvq::NumberedPattern> pattern_;
  std::string base_, extension_;
};

// The frame names `input` stands for, or the reason it stands for none.
kvq::Result<FrameNames> ParseInput(const std::string& input) {
  using kvq::NumberedPattern;
  if (NumberedPattern::LooksLikePattern(input)) {
    kvq::Result<NumberedPattern> pattern = NumberedPattern::Parse(input);
    if (!pattern.ok()) return pattern.error();
    return FrameNames(std::move(pattern).value());
  }
  if (!kvq::IsFrameName(input, kZrtExtension)) {
    return kvq::Error(kvq::ErrorCode::kBadName, input + ": give a ZRT file of the sequence");
  }
  return FrameNames(kvq::SequenceBase(input), kvq::SpelledExtension(input, kZrtExtension));
}

// A frame's bytes through the file layer, which refuses anything but a
// regular file without waiting on it.
bool ReadFrame(const std::string& name, std::vector<std::uint8_t>& bytes) {
  kvq::AllocRegistry registry;
  const kvq::ReadResult read = kvq::ReadWholeFile(name, 0, registry);
  if (!read.status.ok()) return false;
  bytes.assign(read.data().begin(), read.data().end());
  return true;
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
  CLI11_PARSE(app, argc, argv);

  const kvq::Result<FrameNames> names = ParseInput(input);
  if (!names.ok()) {
    std::fprintf(stderr, "kvqrom: %s\n", names.error().message().c_str());
    return kvq::kExitUsage;
  }
  std::vector<std::vector<std::uint8_t>> frames;
  std::vector<std::uint8_t> bytes;
  while (static_cast<int>(frames.size()) < kvq::kMaxFrames &&
         ReadFrame(names.value().Name(static_cast<int>(frames.size())), bytes)) {
    frames.push_back(bytes);
  }
  if (frames.empty()) {
    std::fprintf(stderr, "kvqrom: %s: cannot read the first frame\n",
                 names.value().Name(0).c_str());
    return kvq::kExitFailure;
  }
  const kvq::Result<std::vector<std::uint8_t>> rom = kvq::rom::BuildRom(frames, vblanks);
  if (!rom.ok()) {
    std::fprintf(stderr, "kvqrom: %s\n", rom.error().message().c_str());
    return kvq::kExitFailure;
  }
  const std::vector<std::uint8_t>& image = rom.value();
  const kvq::Error written = kvq::WriteWholeFile(output, image);
  if (!written.ok()) {
    std::fprintf(stderr, "kvqrom: %s: %s\n", output.c_str(), written.message().c_str());
    return kvq::kExitFailure;
  }
  if (!quiet) {
    std::printf("kvqrom: %zu frames, %zu KB ROM (ASCII16), %d blanks per frame: %s\n",
                frames.size(), image.size() / 1024, vblanks, output.c_str());
  }
  return kvq::kExitOk;
}
