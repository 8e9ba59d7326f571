// s12tool: pictures in and out of S12 images.
//
//   import   numbered PNG frames or a raw rgb24 stream -> NAME0000.s12, ...
//   export   S12 images -> 256x192 PNG
//   compare  PSNR and Y/J/K differences between two images or sequences
//   sheet    a contact sheet of a sequence
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/worker_pool.h"
#include "picture/picture.h"
#include "run/file_io.h"
#include "run/run_loop.h"

namespace {

using namespace kvq::picture;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr const char* kProgram = "s12tool";

struct Options {
  bool quiet = false;
  int threads = 0;
};

void Fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

void Say(const Options& options, const std::string& message) {
  if (!options.quiet) std::printf("%s\n", message.c_str());
}

bool ProgressWanted(const Options& options) {
  return !options.quiet && ::isatty(STDERR_FILENO) == 1;
}

void Progress(const Options& options, const std::string& what) {
  if (!ProgressWanted(options)) return;
  std::fprintf(stderr, "\r%s: %s\033[K", kProgram, what.c_str());
  std::fflush(stderr);
}

void EndProgress(const Options& options) {
  if (ProgressWanted(options)) std::fputs("\r\033[K", stderr);
}

bool FileExists(const std::string& name) {
  std::error_code error;
  return std::filesystem::is_regular_file(name, error);
}

// The file's first `limit` bytes (all of a shorter file), or the system's
// reason; memory stays flat however long the file is.
Result<std::vector<std::uint8_t>> ReadFile(const std::string& name, std::size_t limit) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return PictureError{name + ": " + std::strerror(errno)};
  constexpr std::size_t kChunk = 1 << 16;
  std::vector<std::uint8_t> bytes;
  while (in && bytes.size() < limit) {
    const std::size_t before = bytes.size();
    bytes.resize(std::min(limit, before + kChunk));
    in.read(reinterpret_cast<char*>(bytes.data() + before),
            static_cast<std::streamsize>(bytes.size() - before));
    bytes.resize(before + static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return PictureError{name + ": read error"};
  return bytes;
}

// The file layer writes beside the final name and renames, so an error never
// leaves part of a file under it, and a link under the name is followed.
std::optional<std::string> WriteFile(const std::string& name, std::span<const std::uint8_t> data) {
  const kvq::FileStatus status = kvq::WriteWholeFile(name, data);
  if (!status.ok()) return name + ": " + std::string(status.Text());
  return std::nullopt;
}

bool IsPngName(const std::string& name) {
  std::string tail = name.size() >= 4 ? name.substr(name.size() - 4) : name;
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return tail == ".png";
}

// The files a name stands for: every file of a numbered pattern, or the one file.
struct Sequence {
  std::vector<int> numbers;
  std::vector<std::string> names;
};

Result<Sequence> FindFiles(const std::string& text) {
  Sequence sequence;
  if (!NumberedPattern::LooksLikePattern(text)) {
    if (!FileExists(text)) return PictureError{text + ": no such file"};
    sequence.numbers.push_back(0);
    sequence.names.push_back(text);
    return sequence;
  }
  Result<NumberedPattern> pattern = NumberedPattern::Parse(text);
  if (!pattern.ok()) return PictureError{pattern.error()};
  sequence.numbers = FindSequence(pattern.value(), FileExists);
  if (sequence.numbers.empty()) {
    return PictureError{text + ": no file matches (looked for numbers 0.." +
                        std::to_string(kLastFirstNumber) + " to start)"};
  }
  for (int n : sequence.numbers) sequence.names.push_back(pattern.value().Name(n));
  return sequence;
}

// One frame as the tools read it: an S12 image (its bytes kept) or a PNG picture.
struct LoadedFrame {
  bool is_s12 = false;
  std::vector<std::uint8_t> s12;
  RgbImage picture;
};

Result<LoadedFrame> LoadFrame(const std::string& name, Fit fit) {
  // An S12 image holds no more than its header and screen; a PNG is read whole.
  const bool png = IsPngName(name);
  Result<std::vector<std::uint8_t>> bytes =
      ReadFile(name, png ? std::numeric_limits<std::size_t>::max() : kvq::kS12FileSize);
  if (!bytes.ok()) return PictureError{bytes.error()};
  LoadedFrame frame;
  if (png) {
    Result<RgbImage> picture = DecodePngFrame(bytes.value(), fit);
    if (!picture.ok()) return PictureError{name + ": " + picture.error()};
    frame.picture = std::move(picture).value();
    return frame;
  }
  frame.is_s12 = true;
  frame.s12 = std::move(bytes).value();
  if (frame.s12.size() < kvq::kS12FileSize) {
    // Read as the compressor reads it; say so, since it is seldom meant.
    Fail("warning: " + name + ": " + std::to_string(frame.s12.size()) +
         " bytes, shorter than an S12 image (" + std::to_string(kvq::kS12FileSize) +
         "); the rest reads as zero");
  }
  frame.picture = RenderS12(frame.s12);
  return frame;
}

// ---- import ----

struct ImportJob {
  Dither dither = Dither::kNone;
  Fit fit = Fit::kScale;
  std::string out_base;
  int written = 0;
};

std::string OutputName(const ImportJob& job, int number) {
  return job.out_base + kvq::NumberText(number) + ".s12";
}

void SayImported(const ImportJob& job, const Options& options) {
  Say(options, std::string(kProgram) + " import: " + std::to_string(job.written) + " frames, " +
                   OutputName(job, 0) + " .. " + OutputName(job, job.written - 1));
}

// Converts and writes a batch of frames after those already written.
std::optional<std::string> WriteImported(ImportJob& job, std::span<const RgbImage> frames,
                                         const Options& options) {
  if (job.written + static_cast<int>(frames.size()) > kvq::kLastFrameNumber + 1) {
    return std::string("more than 10000 frames");
  }
  const std::vector<S12File> files = ImportFrames(frames, job.dither, options.threads);
  for (const S12File& file : files) {
    if (auto error = WriteFile(OutputName(job, job.written), file)) return error;
    ++job.written;
    Progress(options, "frame " + kvq::NumberText(job.written - 1));
  }
  return std::nullopt;
}

int BatchSize(const Options& options) { return 4 * kvq::ResolveThreadCount(options.threads); }

int ImportPngs(ImportJob& job, const std::string& pattern_text, const Options& options) {
  Result<Sequence> found = FindFiles(pattern_text);
  if (!found.ok()) return Fail(found.error()), kExitFailure;
  const std::vector<std::string>& names = found.value().names;
  const int batch = BatchSize(options);
  for (std::size_t start = 0; start < names.size(); start += batch) {
    const std::size_t count = std::min<std::size_t>(batch, names.size() - start);
    std::vector<std::optional<Result<LoadedFrame>>> loaded(count);
    ParallelFor(static_cast<int>(count), options.threads,
                [&](int i) { loaded[i] = LoadFrame(names[start + i], job.fit); });
    std::vector<RgbImage> frames;
    std::optional<std::string> failure;
    for (auto& frame : loaded) {
      if (!frame->ok()) {
        failure = frame->error();
        break;
      }
      frames.push_back(std::move(*frame).value().picture);
    }
    if (auto error = WriteImported(job, frames, options)) failure = failure ? failure : error;
    if (failure) {
      EndProgress(options);
      Fail(*failure + " (" + std::to_string(job.written) + " frames written before it)");
      return kExitFailure;
    }
  }
  EndProgress(options);
  SayImported(job, options);
  return kExitOk;
}

// Reads up to `bytes` from the stream; fewer only at its end.
std::size_t ReadUpTo(std::FILE* in, std::vector<std::uint8_t>& buffer, std::size_t bytes) {
  buffer.resize(bytes);
  std::size_t got = 0;
  while (got < bytes) {
    const std::size_t n = std::fread(buffer.data() + got, 1, bytes - got, in);
    if (n == 0) break;
    got += n;
  }
  buffer.resize(got);
  return got;
}

int ImportRaw(ImportJob& job, const std::string& source, const Options& options) {
  std::FILE* in = source == "-" ? stdin : std::fopen(source.c_str(), "rb");
  if (in == nullptr) return Fail(source + ": " + std::strerror(errno)), kExitFailure;
  const std::string shown = source == "-" ? "standard input" : source;
  const std::size_t batch_bytes = kRawFrameBytes * static_cast<std::size_t>(BatchSize(options));
  std::vector<std::uint8_t> buffer;
  int status = kExitOk;
  for (;;) {
    const std::size_t got = ReadUpTo(in, buffer, batch_bytes);
    const bool failed = std::ferror(in) != 0;
    RawFrames raw = SplitRawFrames(buffer);
    if (auto error = WriteImported(job, raw.frames, options)) {
      Fail(*error);
      status = kExitFailure;
      break;
    }
    if (failed) {
      Fail(shown + ": read error after " + std::to_string(job.written) + " frames");
      status = kExitFailure;
      break;
    }
    if (raw.missing_bytes > 0) {
      EndProgress(options);
      Fail(shown + ": the stream ends inside frame " + std::to_string(job.written) + ", " +
           std::to_string(raw.missing_bytes) + " bytes short of a whole frame (" +
           std::to_string(kRawFrameBytes) + " bytes of 256x192 rgb24); the " +
           std::to_string(job.written) + " frames before it were written");
      status = kExitFailure;
      break;
    }
    if (got < batch_bytes) break;
  }
  if (in != stdin) std::fclose(in);
  EndProgress(options);
  if (status == kExitOk && job.written == 0) {
    Fail(shown + ": no frames in the stream");
    return kExitFailure;
  }
  if (status == kExitOk) {
    SayImported(job, options);
  }
  return status;
}

// ---- export ----

int Export(const std::string& input, const std::string& output, const Options& options) {
  const bool many = NumberedPattern::LooksLikePattern(input);
  if (many != NumberedPattern::LooksLikePattern(output)) {
    Fail("export: give two patterns or two file names");
    return kExitUsage;
  }
  Result<Sequence> found = FindFiles(input);
  if (!found.ok()) return Fail(found.error()), kExitFailure;
  std::optional<NumberedPattern> out_pattern;
  if (many) {
    Result<NumberedPattern> parsed = NumberedPattern::Parse(output);
    if (!parsed.ok()) return Fail(parsed.error()), kExitUsage;
    out_pattern = parsed.value();
  }
  const Sequence& sequence = found.value();
  for (std::size_t i = 0; i < sequence.names.size(); ++i) {
    Result<LoadedFrame> frame = LoadFrame(sequence.names[i], Fit::kScale);
    if (!frame.ok()) return Fail(frame.error()), kExitFailure;
    Result<std::vector<std::uint8_t>> png = EncodePng(frame.value().picture);
    if (!png.ok()) return Fail(png.error()), kExitFailure;
    const std::string name = many ? out_pattern->Name(sequence.numbers[i]) : output;
    if (auto error = WriteFile(name, png.value())) return Fail(*error), kExitFailure;
    Progress(options, name);
  }
  EndProgress(options);
  Say(options, std::string(kProgram) + " export: " + std::to_string(sequence.names.size()) +
                   (sequence.names.size() == 1 ? " picture" : " pictures"));
  return kExitOk;
}

// ---- compare ----

std::string PsnrText(double psnr) {
  if (std::isinf(psnr)) return "inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", psnr);
  return text;
}

struct Totals {
  double squared_error = 0;
  double samples = 0;
  bool has_yjk = true;
  int max_y = 0, max_j = 0, max_k = 0;
  int tiles = 0, tiles_differing = 0, frames = 0;

  void Add(const FrameDifference& d) {
    squared_error += d.squared_error;
    samples += kFrameSamples;
    has_yjk = has_yjk && d.has_yjk;
    max_y = std::max(max_y, d.max_y);
    max_j = std::max(max_j, d.max_j);
    max_k = std::max(max_k, d.max_k);
    tiles += kvq::kTileCount;
    tiles_differing += d.tiles_differing;
    ++frames;
  }
};

std::string YjkText(bool has_yjk, int value) { return has_yjk ? std::to_string(value) : "-"; }

void PrintDifference(bool csv, const std::string& label, double psnr, bool has_yjk, int max_y,
                     int max_j, int max_k, int differing, int tiles) {
  const double share = tiles > 0 ? 100.0 * differing / tiles : 0.0;
  if (csv) {
    std::printf("%s,%s,%s,%s,%s,%d,%d,%.2f\n", label.c_str(), PsnrText(psnr).c_str(),
                YjkText(has_yjk, max_y).c_str(), YjkText(has_yjk, max_j).c_str(),
                YjkText(has_yjk, max_k).c_str(), differing, tiles, share);
    return;
  }
  std::printf("%-8s PSNR %7s dB  max dY %2s dJ %2s dK %2s  tiles differing %5d of %5d (%.1f%%)\n",
              label.c_str(), PsnrText(psnr).c_str(), YjkText(has_yjk, max_y).c_str(),
              YjkText(has_yjk, max_j).c_str(), YjkText(has_yjk, max_k).c_str(), differing, tiles,
              share);
}

int Compare(const std::string& a, const std::string& b, bool csv, Fit fit, const Options& options) {
  Result<Sequence> found_a = FindFiles(a);
  if (!found_a.ok()) return Fail(found_a.error()), kExitFailure;
  Result<Sequence> found_b = FindFiles(b);
  if (!found_b.ok()) return Fail(found_b.error()), kExitFailure;
  const Sequence& sa = found_a.value();
  const Sequence& sb = found_b.value();
  if (sa.names.size() != sb.names.size()) {
    Fail("warning: " + std::to_string(sa.names.size()) + " frames against " +
         std::to_string(sb.names.size()) + "; comparing the first " +
         std::to_string(std::min(sa.names.size(), sb.names.size())));
  }
  const std::size_t count = std::min(sa.names.size(), sb.names.size());
  if (csv)
    std::printf("frame,psnr_db,max_dy,max_dj,max_dk,tiles_differing,tiles,percent_differing\n");
  Totals totals;
  for (std::size_t i = 0; i < count; ++i) {
    Result<LoadedFrame> fa = LoadFrame(sa.names[i], fit);
    if (!fa.ok()) return Fail(fa.error()), kExitFailure;
    Result<LoadedFrame> fb = LoadFrame(sb.names[i], fit);
    if (!fb.ok()) return Fail(fb.error()), kExitFailure;
    const FrameDifference d = fa.value().is_s12 && fb.value().is_s12
                                  ? CompareS12(fa.value().s12, fb.value().s12)
                                  : CompareRgb(fa.value().picture, fb.value().picture);
    totals.Add(d);
    if (!options.quiet || csv) {
      PrintDifference(csv, kvq::NumberText(static_cast<int>(i)),
                      Psnr(d.squared_error, kFrameSamples), d.has_yjk, d.max_y, d.max_j, d.max_k,
                      d.tiles_differing, kvq::kTileCount);
    }
  }
  PrintDifference(csv, csv ? "all" : "overall", Psnr(totals.squared_error, totals.samples),
                  totals.has_yjk, totals.max_y, totals.max_j, totals.max_k, totals.tiles_differing,
                  totals.tiles);
  return kExitOk;
}

// ---- sheet ----

int Sheet(const std::string& input, const std::string& output, int columns, int every,
          const Options& options) {
  Result<Sequence> found = FindFiles(input);
  if (!found.ok()) return Fail(found.error()), kExitFailure;
  const Sequence& sequence = found.value();
  std::vector<SheetFrame> frames;
  for (std::size_t i = 0; i < sequence.names.size(); i += static_cast<std::size_t>(every)) {
    Result<LoadedFrame> frame = LoadFrame(sequence.names[i], Fit::kScale);
    if (!frame.ok()) return Fail(frame.error()), kExitFailure;
    frames.push_back({sequence.numbers[i], std::move(frame).value().picture});
  }
  Result<std::vector<std::uint8_t>> png = EncodePng(DrawSheet(frames, columns));
  if (!png.ok()) return Fail(png.error()), kExitFailure;
  if (auto error = WriteFile(output, png.value())) return Fail(*error), kExitFailure;
  Say(options,
      std::string(kProgram) + " sheet: " + std::to_string(frames.size()) + " frames in " + output);
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Pictures in and out of SCREEN 12 (S12) images", kProgram};
  app.require_subcommand(1);
  Options options;
  app.add_flag("-q,--quiet", options.quiet, "Print nothing but errors");
  app.add_option("-j,--threads", options.threads,
                 "Frames converted at once (default: one per core)")
      ->check(CLI::Range(0, 1024));

  const std::map<std::string, Dither> dithers{{"none", Dither::kNone},
                                              {"fs", Dither::kFloydSteinberg}};
  const std::map<std::string, Fit> fits{{"scale", Fit::kScale}, {"crop", Fit::kCrop}};

  ImportJob job;
  std::string raw_source;
  std::vector<std::string> import_args;
  CLI::App* import = app.add_subcommand(
      "import", "Numbered PNG frames (or a raw rgb24 stream) to OUTNAME0000.s12, ...");
  import->add_option("--dither", job.dither, "none (default) or fs (Floyd-Steinberg)")
      ->transform(CLI::CheckedTransformer(dithers, CLI::ignore_case));
  import->add_option("--fit", job.fit, "scale (default: whole picture) or crop (4:3 centre)")
      ->transform(CLI::CheckedTransformer(fits, CLI::ignore_case));
  import->add_option("--raw", raw_source,
                     "Read 256x192 rgb24 frames from this file ('-': standard input)");
  import
      ->add_option("PATTERN OUTNAME", import_args,
                   "Input pattern such as frames/%04d.png (not with --raw), then the output name")
      ->required()
      ->expected(1, 2);

  std::vector<std::string> export_args;
  CLI::App* export_command =
      app.add_subcommand("export", "S12 images to 256x192 PNG as the machine shows them");
  export_command
      ->add_option("INPUT OUTPUT", export_args,
                   "FILE.s12 OUT.png, or patterns such as out/clip%04d.s12 png/%04d.png")
      ->required()
      ->expected(2);

  std::vector<std::string> compare_args;
  bool csv = false;
  Fit compare_fit = Fit::kScale;
  CLI::App* compare = app.add_subcommand(
      "compare", "PSNR, largest Y/J/K differences and differing tiles of two images or sequences");
  compare->add_flag("--csv", csv, "One line of comma-separated values per frame");
  compare->add_option("--fit", compare_fit, "How PNG frames are brought to 256x192")
      ->transform(CLI::CheckedTransformer(fits, CLI::ignore_case));
  compare->add_option("A B", compare_args, "Two S12/PNG files or patterns")
      ->required()
      ->expected(2);

  std::vector<std::string> sheet_args;
  int columns = 8;
  int every = 1;
  CLI::App* sheet = app.add_subcommand("sheet", "A contact sheet of numbered frames, as PNG");
  sheet->add_option("--columns", columns, "Frames per row (default 8)")->check(CLI::Range(1, 64));
  sheet->add_option("--every", every, "Take every N-th frame (default 1)")
      ->check(CLI::Range(1, 10000));
  sheet->add_option("PATTERN OUT.png", sheet_args, "S12 or PNG frames, and the sheet's name")
      ->required()
      ->expected(2);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }

  if (*import) {
    const bool raw = !raw_source.empty();
    if (import_args.size() != (raw ? 1u : 2u)) {
      Fail(raw ? "import --raw SOURCE takes only OUTNAME" : "import needs PATTERN and OUTNAME");
      return kExitUsage;
    }
    job.out_base = import_args.back();
    return raw ? ImportRaw(job, raw_source, options) : ImportPngs(job, import_args[0], options);
  }
  if (*export_command) return Export(export_args[0], export_args[1], options);
  if (*compare) return Compare(compare_args[0], compare_args[1], csv, compare_fit, options);
  return Sheet(sheet_args[0], sheet_args[1], columns, every, options);
}
