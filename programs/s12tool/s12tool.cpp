// s12tool: pictures in and out of S12 images. The command line only: the
// commands are in run/picture_program.h, the pictures in the picture library.
#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "picture/video_reader.h"
#include "run/decimal_option.h"
#include "run/exit_codes.h"
#include "run/frame_names.h"
#include "run/messages.h"
#include "run/picture_program.h"
#include "run/plain_help.h"
#include "run/standard_output.h"

namespace {

// Only the text is lowered, so tail must be given in lower case: A.PNG matches .png, but no text
// would match a tail of .PNG.
bool EndsWith(const std::string& text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    // std::tolower is undefined for negative values, which a plain char can hold for bytes above
    // 127, as in UTF-8 names.
    const auto c = static_cast<unsigned char>(text[text.size() - tail.size() + i]);
    if (std::tolower(c) != tail[i]) return false;
  }
  return true;
}

// Anything but a numbered pattern, a PNG picture or an S12 image is taken
// for a video (or a picture format only the video libraries read).
bool IsVideoSource(const std::string& input) {
  // A lone '-' passes all three tests, which is how standard input comes to be read as a video.
  return !kvq::NumberedPattern::LooksLikePattern(input) && !EndsWith(input, ".png") &&
         !EndsWith(input, ".s12");
}

// An empty text or a frame count of 0 stands for an option not given and leaves that field of the
// range at its default. Parsing stops at the first bad value, and the message starts with the
// option's name so the user can tell which one it was.
kvq::Result<kvq::picture::VideoRange> VideoRangeOf(const std::string& fps, const std::string& start,
                                                   const std::string& duration, int frames) {
  kvq::picture::VideoRange range;
  if (!fps.empty()) {
    kvq::Result<kvq::picture::FrameRate> rate = kvq::picture::ParseFrameRate(fps);
    if (!rate.ok()) return kvq::Error(kvq::ErrorCode::kBadName, "--fps: " + rate.error().message());
    range.fps = rate.value();
  }
  if (!start.empty()) {
    kvq::Result<double> seconds = kvq::picture::ParseSeconds(start);
    if (!seconds.ok()) {
      return kvq::Error(kvq::ErrorCode::kBadName, "--start: " + seconds.error().message());
    }
    range.start = seconds.value();
  }
  if (!duration.empty()) {
    kvq::Result<double> seconds = kvq::picture::ParseSeconds(duration);
    // Two failures share this branch: text that does not parse, and a time that parses but is not
    // above 0. The second has no error of its own, so ok() decides which message is used. A start
    // time is not held to this limit.
    if (!seconds.ok() || seconds.value() <= 0) {
      return kvq::Error(
          kvq::ErrorCode::kBadName,
          "--duration: " + (seconds.ok()
                                ? kvq::Format(kvq::Tr("'%s' is no time above 0"), duration.c_str())
                                : seconds.error().message()));
    }
    range.duration = seconds.value();
  }
  if (frames > 0) range.frames = frames;
  return range;
}

// Declares the command line, parses it and hands over to one command, whose result becomes the
// exit status. CLI11 keeps references to the variables given to add_option and add_flag, so these
// must stay in scope until parse has run. They hold their defaults when an option is absent.
int Run(int argc, char** argv) {
  using kvq::picture::Dither;
  using kvq::picture::Fit;
  // Must come before the first Tr, because the help texts below are translated as they are
  // registered.
  kvq::InitMessages();
  CLI::App app{kvq::Tr("Pictures in and out of SCREEN 12 (S12) images"), "s12tool"};
  // Exactly one command is required, and the dispatch at the end relies on it: once three are
  // ruled out, the fourth was given.
  app.require_subcommand(1);
  kvq::UsePlainHelp(app, "s12tool");
  // Before the commands are added: they take the help flag from here.
  app.set_help_flag("-h,--help", kvq::Tr("Print this help and exit"));
  app.footer(
      kvq::Tr("A single file may be '-': standard input for import (a video), export, compare and\n"
              "sheet's input, standard output for export's and sheet's picture. Exit status: 0 on\n"
              "success, 1 when the work failed, 2 for a command line the program cannot follow."));
  kvq::PictureOptions options;
  app.add_flag("-q,--quiet", options.quiet, kvq::Tr("Print nothing but errors"));
  // The two checks both apply: the text must be a plain decimal number and lie in 0 to 1024. The
  // empty description keeps the range out of the help line, here and at the other checks.
  app.add_option("-j,--threads", options.threads,
                 kvq::Tr("Frames converted at once (default: one per core)"))
      ->type_name("N")
      ->check(kvq::DecimalNumber())
      ->check(CLI::Range(0, 1024).description(""));

  // The transformers replace the typed word by the enum value before it is stored. Case is
  // ignored, so FS works like fs, and a word outside the map is a parse error.
  const std::map<std::string, Dither> dithers{{"none", Dither::kNone},
                                              {"fs", Dither::kFloydSteinberg}};
  const std::map<std::string, Fit> fits{{"scale", Fit::kScale}, {"crop", Fit::kCrop}};

  kvq::ImportOptions import_options;
  // An empty string means --raw was not given, and that choice decides how many names import
  // takes.
  std::string raw_source;
  // Kept as text during parsing and converted by VideoRangeOf only once the input is known to be a
  // video.
  std::string fps_text, start_text, duration_text;
  // 0 can serve as the mark for no limit because the option itself accepts nothing below 1.
  int frame_limit = 0;
  // The parser lets one or two names through, since --raw takes the place of INPUT; the exact
  // count is checked after parsing, when both are known.
  std::vector<std::string> import_args;
  CLI::App* import = app.add_subcommand(
      "import", kvq::Tr("PNG frames, a video or a raw rgb24 stream to OUTNAME0000.s12, ..."));
  import
      ->add_option("--dither", import_options.dither,
                   kvq::Tr("none (default) or fs (Floyd-Steinberg)"))
      ->type_name("none|fs")
      ->transform(CLI::CheckedTransformer(dithers, CLI::ignore_case).description(""));
  import
      ->add_option("--fit", import_options.fit,
                   kvq::Tr("scale (default: whole picture) or crop (4:3 centre)"))
      ->type_name("scale|crop")
      ->transform(CLI::CheckedTransformer(fits, CLI::ignore_case).description(""));
  import
      ->add_option("--raw", raw_source,
                   kvq::Tr("Read 256x192 rgb24 frames from this file ('-': standard input)"))
      ->type_name("SOURCE");
  import
      ->add_option(
          "--fps", fps_text,
          kvq::Tr("Video: frames per second to take (25, 29.97, 30000/1001); output frame k shows "
                  "the input frame at start + k/F, as ffmpeg's fps filter picks it"))
      ->type_name("F");
  import
      ->add_option("--start", start_text,
                   kvq::Tr("Video: start at this time (1.5, 01:30, 1:02:03.5)"))
      ->type_name("TIME");
  import
      ->add_option("--duration", duration_text,
                   kvq::Tr("Video: take this much time from the start"))
      ->type_name("TIME");
  import->add_option("--frames", frame_limit, kvq::Tr("Video: take at most N frames"))
      ->type_name("N")
      ->check(kvq::DecimalNumber())
      ->check(CLI::Range(1, kvq::kMaxFrames).description(""));
  import
      ->add_option(
          "INPUT OUTNAME", import_args,
          kvq::Tr("Numbered PNG frames (a pattern such as frames/%04d.png), one picture, or a "
                  "video file ('-': standard input; not with --raw), then the output name"))
      ->type_name("")
      ->required()
      ->expected(1, 2);

  // The option takes exactly two values, so both elements exist when the command is run; the same
  // holds for compare_args and sheet_args.
  std::vector<std::string> export_args;
  CLI::App* export_command =
      app.add_subcommand("export", kvq::Tr("S12 images to 256x192 PNG as the machine shows them"));
  export_command
      ->add_option("INPUT OUTPUT", export_args,
                   kvq::Tr("FILE.s12 OUT.png, or patterns such as out/clip%04d.s12 png/%04d.png"))
      ->type_name("")
      ->required()
      ->expected(2);

  std::vector<std::string> compare_args;
  bool csv = false;
  // A variable apart from import's fit, so each command has its own default and neither option
  // affects the other.
  Fit compare_fit = Fit::kScale;
  CLI::App* compare = app.add_subcommand(
      "compare",
      kvq::Tr("PSNR, largest Y/J/K differences and differing tiles of two images or sequences"));
  compare->add_flag("--csv", csv, kvq::Tr("One line of comma-separated values per frame"));
  compare->add_option("--fit", compare_fit, kvq::Tr("How PNG frames are brought to 256x192"))
      ->type_name("scale|crop")
      ->transform(CLI::CheckedTransformer(fits, CLI::ignore_case).description(""));
  compare->add_option("A B", compare_args, kvq::Tr("Two S12/PNG files or patterns"))
      ->type_name("")
      ->required()
      ->expected(2);

  std::vector<std::string> sheet_args;
  int columns = 8;
  int every = 1;
  CLI::App* sheet =
      app.add_subcommand("sheet", kvq::Tr("A contact sheet of numbered frames, as PNG"));
  sheet->add_option("--columns", columns, kvq::Tr("Frames per row (default 8)"))
      ->type_name("N")
      ->check(kvq::DecimalNumber())
      ->check(CLI::Range(1, 64).description(""));
  sheet->add_option("--every", every, kvq::Tr("Take every N-th frame (default 1)"))
      ->type_name("N")
      ->check(kvq::DecimalNumber())
      ->check(CLI::Range(1, kvq::kMaxFrames).description(""));
  sheet
      ->add_option("PATTERN OUT.png", sheet_args,
                   kvq::Tr("S12 or PNG frames, and the sheet's name"))
      ->type_name("")
      ->required()
      ->expected(2);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports a request for help by an exception too, with exit code 0. app.exit prints the
    // help or the error, and the library's various nonzero codes are folded into the one usage
    // status.
    return app.exit(e) == 0 ? kvq::kExitOk : kvq::kExitUsage;
  }

  // A subcommand converts to true when it was given on the command line.
  if (*import) {
    const bool raw = !raw_source.empty();
    // With --raw only OUTNAME may remain, so import --raw - clip passes with one name; without it
    // both INPUT and OUTNAME are needed. Past this point import_args[0] is the input whenever raw
    // is false.
    if (import_args.size() != (raw ? 1u : 2u)) {
      std::fprintf(stderr, "s12tool: %s\n",
                   raw ? kvq::Tr("import --raw SOURCE takes only OUTNAME")
                       : kvq::Tr("import needs PATTERN and OUTNAME"));
      return kvq::kExitUsage;
    }
    // The output name comes last in both forms, so back() fits one name as well as two.
    import_options.out_base = import_args.back();
    if (import_options.out_base == "-") {
      std::fprintf(stderr, "%s\n",
                   kvq::Tr("s12tool: import writes numbered files OUTNAME0000.s12, ...: '-' "
                           "cannot name them"));
      return kvq::kExitUsage;
    }
    if (raw) return kvq::ImportRaw(import_options, raw_source, options);
    // One given option is enough. For pictures the four are refused and not silently ignored.
    const bool video_options =
        !fps_text.empty() || !start_text.empty() || !duration_text.empty() || frame_limit > 0;
    if (!IsVideoSource(import_args[0])) {
      if (video_options) {
        std::fprintf(stderr, "%s\n",
                     kvq::Tr("s12tool: --fps, --start, --duration and --frames take a video"));
        return kvq::kExitUsage;
      }
      return kvq::ImportPngs(import_options, import_args[0], options);
    }
    // Converted before the video import is called, so a malformed time or rate ends with the usage
    // status and no output.
    const kvq::Result<kvq::picture::VideoRange> range =
        VideoRangeOf(fps_text, start_text, duration_text, frame_limit);
    if (!range.ok()) {
      std::fprintf(stderr, "s12tool: %s\n", range.error().message().c_str());
      return kvq::kExitUsage;
    }
    return kvq::ImportVideo(import_options, import_args[0], range.value(), options);
  }
  if (*export_command) {
    // Has to be set before the call, which receives the options; it marks that the picture itself
    // goes to standard output.
    options.data_on_stdout = export_args[1] == "-";
    return kvq::ExportPngs(export_args[0], export_args[1], options);
  }
  if (*compare) {
    return kvq::ComparePictures(compare_args[0], compare_args[1], csv, compare_fit, options);
  }
  // Only sheet is left here, since the other three commands have returned.
  options.data_on_stdout = sheet_args[1] == "-";
  return kvq::DrawContactSheet(sheet_args[0], sheet_args[1], columns, every, options);
}

}  // namespace

int main(int argc, char** argv) {
  // Run is an argument, so it has finished, and all its printing is done, before the output is
  // flushed and checked. A command that succeeded can still exit with a failure when its text
  // could not be written.
  return kvq::WithStandardOutputChecked("s12tool", Run(argc, argv));
}
