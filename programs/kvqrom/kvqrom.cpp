// kvqrom: packs the Z80 player, its start-up and a ZRT sequence into an
// ASCII16 MegaROM that plays the sequence on an MSX2+:
//   kvqrom [--fps F] [--loop] [--max-size KB] [-q] clip0000.zrt clip.rom
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decode/decoder.h"
#include "format/kvq_format.h"
#include "run/decimal_option.h"
#include "run/exit_codes.h"
#include "run/file_io.h"
#include "run/frame_names.h"
#include "run/messages.h"
#include "run/plain_help.h"
#include "run/run_loop.h"
#include "run/standard_output.h"
#include "z80/rom_image.h"

namespace {

// Turns a sequence of ZRT frames into one ROM file. Run parses the command line, ParseInput turns
// the input argument into frame names, and each frame goes through ReadFrame and FrameFault before
// it joins the list that BuildRom packs. One decoder takes the frames in order and also supplies
// the pictures for a looping ROM. The output is written only after the frames are read and checked
// and the ROM is built, so a bad frame leaves an existing output file as it was.
constexpr std::string_view kZrtExtension = ".zrt";

// kvqrom reads a sequence as the chain's programs do, patterns too, and
// writes no frames of its own.
constexpr kvq::ProgramRow kRomRow{"", kZrtExtension, ""};

// The frame names `input` stands for, or the reason it stands for none.
kvq::Result<kvq::SequenceNames> ParseInput(const std::string& input) {
  using kvq::NumberedPattern;
  // A pattern is parsed here only for its error: the parsed value is dropped, and For below reads
  // the input string again. For gives no reason when it refuses a name, so that case gets a
  // general message.
  if (NumberedPattern::LooksLikePattern(input)) {
    const kvq::Result<NumberedPattern> pattern = NumberedPattern::Parse(input);
    if (!pattern.ok()) return pattern.error();
  }
  kvq::RunOptions options;
  options.patterns = true;
  const std::optional<kvq::SequenceNames> names = kvq::SequenceNames::For(kRomRow, input, options);
  if (!names) {
    return kvq::Error(kvq::ErrorCode::kBadName,
                      kvq::Format(kvq::Tr("%s: give a ZRT file of the sequence"), input.c_str()));
  }
  return *names;
}

// A frame's bytes through the file layer, which refuses anything but a
// regular file without waiting on it. A missing file ends the sequence;
// any other failure is an error.
enum class FrameRead { kRead, kMissing, kFailed };
// Sets bytes only on kRead and why only otherwise. The data is copied out because read and its
// registry end with this call.
FrameRead ReadFrame(const std::string& name, std::vector<std::uint8_t>& bytes, std::string& why) {
  kvq::AllocRegistry registry;
  const kvq::ReadResult read = kvq::ReadWholeFile(name, 0, registry);
  if (!read.status.ok()) {
    why = kvq::ConsoleText(read.status);
    return read.status.code() == kvq::ErrorCode::kNotFound ? FrameRead::kMissing
                                                           : FrameRead::kFailed;
  }
  bytes.assign(read.data().begin(), read.data().end());
  return FrameRead::kRead;
}

// Why a frame's bytes are not one whole ZRT frame, or "" when they are: the
// decoder reads exactly the frame's tiles, so a frame cut short needs bytes
// past its end and a damaged one usually leaves some over.
std::string FrameFault(kvq::Decoder& decoder, const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty())
    return kvq::Format(kvq::Tr("empty: a frame has %zu bytes at least"), kvq::kUnchangedFrameBytes);
  decoder.Decode(bytes);
  // Run reads this kept output back through reference() for the loop pictures. The decoder carries
  // its state from frame to frame, so frames must come here in sequence order.
  decoder.KeepOutput();
  const std::size_t used = decoder.read_position();
  // For a file of 100 bytes, tiles that need 120 make it truncated and tiles that end after 90
  // make it damaged; only a count of exactly 100 passes.
  if (used > bytes.size())
    return kvq::Format(kvq::Tr("truncated: its tiles need %zu bytes, it has %zu"), used,
                       bytes.size());
  if (used < bytes.size())
    return kvq::Format(kvq::Tr("damaged: its tiles end after %zu of its %zu bytes"), used,
                       bytes.size());
  return "";
}

// Rounds up, so a size is not shown smaller than it is: 1024 bytes give 1 KB, and 1025 give (1025
// + 1023) / 1024 = 2 KB.
std::string Kilobytes(std::size_t bytes) { return std::to_string((bytes + 1023) / 1024) + " KB"; }

int Run(int argc, char** argv) {
  kvq::InitMessages();
  CLI::App app{
      kvq::Tr("kvqrom: packs the Z80 player and a ZRT sequence (NAME0000.zrt, ...) into an "
              "ASCII16\nMegaROM that plays it on an MSX2+ in SCREEN 12 at a steady frame rate, "
              "50 or 60 Hz."),
      "kvqrom"};
  kvq::UsePlainHelp(app, "kvqrom");
  app.set_help_flag("-h,--help", kvq::Tr("Print this help and exit"));
  app.footer(
      kvq::Tr("Exit status: 0 on success, 1 when the work failed, 2 for a command line the "
              "program\ncannot follow."));
  std::string input, output;
  // Kept as text, because ParseFrameRate reads it after the command line is parsed and the closing
  // message prints it as the user typed it.
  std::string fps_text = "25";
  bool loop = false;
  std::size_t max_kb = kvq::rom::kMaxRomBytes / 1024;
  bool quiet = false;
  app.add_option("INPUT", input,
                 kvq::Tr("Any ZRT file of the sequence, or a pattern such as clip%04d.zrt"))
      ->required();
  app.add_option("OUTPUT", output, kvq::Tr("The ROM file to write"))->required();
  app.add_option("--fps", fps_text,
                 kvq::Tr("Frames per second (default 25), up to 60: 12.5, 29.97 or 30000/1001 "
                         "too; the same on a 50 Hz and a 60 Hz machine. A frame that takes "
                         "longer to decode shows at the next blank, and the frames after it "
                         "keep their time"))
      ->type_name("F");
  app.add_flag("--loop", loop, kvq::Tr("Play the sequence again and again"));
  app.add_option("--max-size", max_kb,
                 kvq::Tr("The largest ROM to write, in KB (default 4096, what the mapper "
                         "addresses); the ROM is as small as its frames allow, and frames that "
                         "do not fit are left out"))
      ->type_name("KB")
      ->check(kvq::DecimalNumber())
      ->check(CLI::Range(std::size_t{32}, kvq::rom::kMaxRomBytes / 1024).description(""));
  app.add_flag("-q,--quiet", quiet, kvq::Tr("Print nothing unless something went wrong"));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // The library reports a help request through the same exception as an error. exit prints the
    // text and returns 0 for help; its other codes all become kExitUsage.
    return app.exit(e) == 0 ? kvq::kExitOk : kvq::kExitUsage;
  }
  const std::optional<kvq::rom::FrameRate> rate = kvq::rom::ParseFrameRate(fps_text);
  if (!rate) {
    std::fprintf(stderr, "%s\n",
                 kvq::Format(kvq::Tr("kvqrom: --fps %s: give a rate from 0.002 up to 60, such "
                                     "as 25 or 29.97"),
                             fps_text.c_str())
                     .c_str());
    return kvq::kExitUsage;
  }

  const kvq::Result<kvq::SequenceNames> names = ParseInput(input);
  if (!names.ok()) {
    std::fprintf(stderr, "kvqrom: %s\n", names.error().message().c_str());
    return kvq::kExitUsage;
  }
  std::vector<std::vector<std::uint8_t>> frames;
  std::vector<std::uint8_t> bytes;
  auto decoder = std::make_unique<kvq::Decoder>();
  kvq::rom::LoopPictures pictures;
  // The number of frames held is also the index of the next name, so it rises by one with each
  // accepted frame. Once a frame is held, the first missing number or kMaxFrames ends the loop
  // without an error.
  while (static_cast<int>(frames.size()) < kvq::kMaxFrames) {
    const std::string name = names.value().Input(static_cast<int>(frames.size()));
    std::string why;
    const FrameRead read = ReadFrame(name, bytes, why);
    // With no frame held yet, a missing file falls through to the next test and is reported as a
    // first frame that cannot be read.
    if (read == FrameRead::kMissing && !frames.empty()) break;
    if (read != FrameRead::kRead) {
      const char* format =
          frames.empty() ? kvq::Tr("kvqrom: %s: cannot read the first frame: %s; no ROM written")
                         : kvq::Tr("kvqrom: %s: cannot read the frame: %s; no ROM written");
      std::fprintf(stderr, "%s\n", kvq::Format(format, name.c_str(), why.c_str()).c_str());
      return kvq::kExitFailure;
    }
    if (const std::string fault = FrameFault(*decoder, bytes); !fault.empty()) {
      std::fprintf(
          stderr, "%s\n",
          kvq::Format(kvq::Tr("kvqrom: %s: %s; no ROM written"), name.c_str(), fault.c_str())
              .c_str());
      return kvq::kExitFailure;
    }
    frames.push_back(bytes);
    if (loop) {  // the restart is made from the frames' pictures
      // FrameFault has just decoded and kept this frame, so the reference holds its picture. The
      // span skips the S12 header, so that only picture bytes are added.
      const auto& image = decoder->reference().bytes;
      pictures.Add(std::span<const std::uint8_t>(image).subspan(kvq::kS12HeaderSize,
                                                                kvq::rom::kPictureBytes));
    }
  }
  // The ROM must not replace a frame it is made of (a link, a second name).
  kvq::InputFiles inputs;
  // Registers the frames that were read, including those BuildRom may then leave out for lack of
  // room.
  for (std::size_t n = 0; n < frames.size(); ++n)
    inputs.Add(names.value().Input(static_cast<int>(n)));
  if (const kvq::Error refused = inputs.CheckOutput(output); !refused.ok()) {
    std::fprintf(stderr, "kvqrom: %s\n", refused.message().c_str());
    return kvq::kExitFailure;
  }
  // The command line held max_kb to at most kMaxRomBytes / 1024, so the product stays within
  // kMaxRomBytes: --max-size 512 gives 524288 bytes. The pictures are passed in both cases and are
  // empty without --loop.
  const kvq::rom::RomSettings settings{*rate, loop, max_kb * 1024};
  const kvq::Result<kvq::rom::RomImage> rom = kvq::rom::BuildRom(frames, settings, &pictures);
  if (!rom.ok()) {
    std::fprintf(stderr, "kvqrom: %s\n", rom.error().message().c_str());
    return kvq::kExitFailure;
  }
  const kvq::rom::RomImage& image = rom.value();
  const kvq::Error written = kvq::WriteWholeFile(output, image.bytes);
  if (!written.ok()) {
    std::fprintf(stderr, "kvqrom: %s: %s\n", output.c_str(), kvq::ConsoleText(written).c_str());
    return kvq::kExitFailure;
  }
  // Frames left out are a warning and not a failure: the ROM is already written, the status stays
  // kExitOk, and the text goes to standard error even with --quiet.
  if (image.frames < frames.size()) {
    const char* format =
        loop ? kvq::Tr(
                   "kvqrom: only %zu of %zu frames fit in %s with their loop record; all of "
                   "them need a ROM of %s, %s more")
             : kvq::Tr(
                   "kvqrom: only %zu of %zu frames fit in %s; all of them need a ROM of %s, "
                   "%s more");
    std::fprintf(
        stderr, "%s\n",
        kvq::Format(format, image.frames, frames.size(), Kilobytes(image.bytes.size()).c_str(),
                    Kilobytes(image.bytes_needed).c_str(),
                    Kilobytes(image.bytes_needed - image.bytes.size()).c_str())
            .c_str());
  }
  if (!quiet) {
    const char* format =
        loop ? kvq::TrCount("kvqrom: %zu frame, %s ROM (ASCII16), %s fps, looping: %s",
                            "kvqrom: %zu frames, %s ROM (ASCII16), %s fps, looping: %s",
                            image.frames)
             : kvq::TrCount("kvqrom: %zu frame, %s ROM (ASCII16), %s fps: %s",
                            "kvqrom: %zu frames, %s ROM (ASCII16), %s fps: %s", image.frames);
    std::printf("%s\n", kvq::Format(format, image.frames, Kilobytes(image.bytes.size()).c_str(),
                                    fps_text.c_str(), output.c_str())
                            .c_str());
  }
  return kvq::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // Run finishes before the wrapper is entered, so the wrapper gets the exit status with the
  // closing message already printed.
  return kvq::WithStandardOutputChecked("kvqrom", Run(argc, argv));
}
