/*
 * Turns PNG files, raw streams and videos into numbered S12 images, and S12 images back into PNG
 * pictures, comparison figures or a contact sheet. FindFiles expands a name or pattern into a
 * list, CheckOutputs compares the output names with the inputs before the first write, and then
 * frames are loaded, converted and stored. The three imports share an ImportJob, whose count of
 * written frames gives the next output's number, the progress text and the closing summary. They
 * work a batch at a time, so the pictures held in memory stay bounded. Failures go through Fail to
 * standard error and become the returned exit status.
 */
#include "run/picture_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/worker_pool.h"
#include "picture/picture.h"
#include "run/exit_codes.h"
#include "run/file_io.h"
#include "run/frame_names.h"
#include "run/input_checks.h"
#include "run/messages.h"

namespace kvq {

namespace {

using namespace picture;
using Options = PictureOptions;

constexpr const char* kProgram = "s12tool";

// Quiet does not silence this: failures and warnings reach standard error in either mode, and
// standard output stays free for picture or CSV data.
void Fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

// To standard error when standard output carries a picture.
void Say(const Options& options, const std::string& message) {
  if (!options.quiet)
    std::fprintf(options.data_on_stdout ? stderr : stdout, "%s\n", message.c_str());
}

// The line rewrites itself with terminal control codes, so it is drawn only when standard error is
// a terminal; a log file gets none of them.
bool ProgressWanted(const Options& options) {
  return !options.quiet && ::isatty(STDERR_FILENO) == 1;
}

void Progress(const Options& options, const std::string& what) {
  if (!ProgressWanted(options)) return;
  // The carriage return goes back to the line's start and ESC [K erases to its end, so a shorter
  // text leaves no tail of the longer one before it.
  std::fprintf(stderr, "\r%s: %s\033[K", kProgram, what.c_str());
  std::fflush(stderr);
}

// Wipes the progress line so that the next message starts on a clean one. Call it before the final
// Fail or Say of a command that has shown progress.
void EndProgress(const Options& options) {
  if (ProgressWanted(options)) std::fputs("\r\033[K", stderr);
}

// Anything under the name counts, so that a folder or a FIFO in its place is
// refused with what it is when it is read, not taken for a missing file.
bool FileExists(const std::string& name) {
  // The overload with an error code does not throw: a name that cannot be examined, say in a
  // folder without search permission, counts as absent.
  std::error_code error;
  return std::filesystem::exists(name, error);
}

// Refuses, before anything is written, outputs that are inputs of the same
// command under another name or through a link.
Error CheckOutputs(const std::vector<std::string>& inputs,
                   const std::vector<std::string>& outputs) {
  InputFiles files;
  for (const std::string& name : inputs) files.Add(name);
  for (const std::string& name : outputs) {
    // The first refusal ends the check, so the user hears of one clashing name at a time.
    if (Error refused = files.CheckOutput(name); !refused.ok()) return refused;
  }
  return Error();
}

// Reads errno, so it has to be called straight after the failed write or flush, before another
// call can change it.
Error StandardOutputError() {
  return Error(ErrorCode::kSystem, Format("%s: %s", Tr("standard output"), std::strerror(errno)));
}

// What `produce` writes, to standard output for "-", else to the file as
// WriteFileFrom stores it.
Error WriteOutputFrom(const std::string& name,
                      const std::function<Error(const ByteSink&)>& produce) {
  if (name != "-") return WriteFileFrom(name, produce);
  const ByteSink to_stdout = [](std::span<const std::uint8_t> bytes) {
    // A short write returns false, which tells the producer that the sink failed.
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  };
  if (Error produced = produce(to_stdout); !produced.ok()) return produced;
  // Standard output is buffered, so a full disk may show only at the flush. Without this check a
  // cut picture could end with a success status.
  if (std::ferror(stdout) != 0 || std::fflush(stdout) != 0) return StandardOutputError();
  return Error();
}

// The file layer writes beside the final name and renames, so an error never
// leaves part of a file under it, and a link under the name is followed.
Error WriteFile(const std::string& name, std::span<const std::uint8_t> data) {
  if (name == "-") {
    if (std::fwrite(data.data(), 1, data.size(), stdout) != data.size() ||
        std::fflush(stdout) != 0) {
      return StandardOutputError();
    }
    return Error();
  }
  const Error written = WriteWholeFile(name, data);
  // Keeps the error's code and puts the file's name before the text, so callers can pass the
  // message to Fail as it is.
  if (!written.ok()) return Error(written.code(), name + ": " + ConsoleText(written));
  return Error();
}

bool IsPngName(const std::string& name) { return HasExtension(name, ".png"); }

// The files a name stands for: every file of a numbered pattern, or the one file.
struct Sequence {
  // The two lists run in parallel: numbers[i] is the number of the file names[i], in the order in
  // which the frames are processed.
  std::vector<int> numbers;
  std::vector<std::string> names;
};

// On success the sequence holds at least one file: a pattern without matches is an error here, so
// callers need no check for an empty list.
Result<Sequence> FindFiles(const std::string& text) {
  Sequence sequence;
  if (!NumberedPattern::LooksLikePattern(text)) {
    if (text != "-" && !FileExists(text)) {
      return Error(ErrorCode::kNotFound, Format(Tr("%s: no such file"), text.c_str()));
    }
    // A lone file, or "-", takes the number 0, so that code working by frame number needs no
    // special case.
    sequence.numbers.push_back(0);
    sequence.names.push_back(text);
    return sequence;
  }
  Result<NumberedPattern> pattern = NumberedPattern::Parse(text);
  if (!pattern.ok()) return pattern.error();
  sequence.numbers = FindSequence(pattern.value(), FileExists);
  if (sequence.numbers.empty()) {
    return Error(ErrorCode::kNotFound,
                 Format(Tr("%s: no file matches (looked for numbers 0..%d to start)"), text.c_str(),
                        kLastFirstNumber));
  }
  for (int n : sequence.numbers) sequence.names.push_back(pattern.value().Name(n));
  return sequence;
}

// A PNG picture decoded as its file is read, so that not even the file is
// held whole.
Result<LoadedFrame> ReadPngFrame(const std::string& name, Fit fit) {
  Result<std::unique_ptr<std::FILE, FileCloser>> opened = OpenRegularFile(name);
  if (!opened.ok()) return opened.error();
  std::FILE* file = opened.value().get();
  struct stat info {};
  ::fstat(::fileno(file), &info);
  // errno is saved inside the callback because the decoder's later calls may change it. A file
  // that merely ends early leaves this at 0, and the decoder's own error is reported instead.
  int read_errno = 0;
  const PngReader read = [&](std::span<std::uint8_t> out) {
    if (std::fread(out.data(), 1, out.size(), file) == out.size()) return true;
    if (std::ferror(file) != 0) read_errno = errno;
    return false;
  };
  Result<RgbImage> picture = DecodePngFrame(read, static_cast<std::uint64_t>(info.st_size), fit);
  // Tested before the decoder's result: a failed read also makes the decoding fail, and the
  // system's reason says more than a complaint about the PNG data.
  if (read_errno != 0) return Error(ErrorCode::kSystem, name + ": " + std::strerror(read_errno));
  if (!picture.ok()) return Error(picture.error().code(), name + ": " + picture.error().message());
  LoadedFrame frame;
  frame.picture = std::move(picture).value();
  return frame;
}

// Said of an S12 image whatever reads it, as the compressor says it.
void WarnOfS12Problem(const std::string& name, std::span<const std::uint8_t> bytes,
                      std::uint64_t size) {
  if (const std::optional<std::string> problem = S12InputProblem(bytes, size)) {
    Fail(Format(Tr("warning: %s: %s; read as an S12 image all the same"), name.c_str(),
                problem->c_str()));
  }
}

// A frame on standard input: a PNG by its signature, an S12 image otherwise.
Result<LoadedFrame> ReadStandardInputFrame(Fit fit) {
  // Bounds the memory that an endless stream can take: no further chunk is read once 1 GiB is
  // held.
  constexpr std::size_t kMostBytes = std::size_t{1} << 30;
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[1 << 16];
  while (bytes.size() < kMostBytes) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, stdin);
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  if (std::ferror(stdin) != 0) {
    return Error(ErrorCode::kSystem, Format("%s: %s", Tr("standard input"), std::strerror(errno)));
  }
  static constexpr std::uint8_t kPngStart[] = {0x89, 'P', 'N', 'G'};
  // The length is tested first, so an input shorter than four bytes, even an empty one, is not
  // read past its end and counts as S12.
  const bool png = bytes.size() >= 4 && std::equal(kPngStart, kPngStart + 4, bytes.begin());
  if (!png) {
    // Has to come before the cut below and before the bytes are moved away, since the check judges
    // the length as it arrived.
    WarnOfS12Problem(Tr("standard input"), bytes, bytes.size());
    if (bytes.size() > kS12FileSize) bytes.resize(kS12FileSize);
  }
  Result<LoadedFrame> frame =
      LoadFrame(std::move(bytes), png ? FrameFile::kPng : FrameFile::kS12, fit);
  if (!frame.ok()) {
    return Error(frame.error().code(),
                 Format("%s: %s", Tr("standard input"), frame.error().message().c_str()));
  }
  return frame;
}

// A frame from its file, S12 or PNG by the name's extension ("-": standard input).
Result<LoadedFrame> ReadFrame(const std::string& name, Fit fit) {
  if (name == "-") return ReadStandardInputFrame(fit);
  if (IsPngName(name)) return ReadPngFrame(name, fit);
  // An S12 image holds no more than its header and screen.
  const FrameFile kind = FrameFile::kS12;
  Result<std::vector<std::uint8_t>> bytes = ReadFileBytes(
      name, kind == FrameFile::kPng ? std::numeric_limits<std::size_t>::max() : kS12FileSize);
  if (!bytes.ok()) return bytes.error();
  // Taken before the vector is moved into LoadFrame; it stands in for the file's size if that
  // cannot be had afterwards.
  const std::size_t size = bytes.value().size();
  Result<LoadedFrame> frame = LoadFrame(std::move(bytes).value(), kind, fit);
  if (!frame.ok()) return Error(frame.error().code(), name + ": " + frame.error().message());
  // Only the image's bytes were read: the file's own size tells the rest.
  std::error_code error;
  const std::uintmax_t file_size = std::filesystem::file_size(name, error);
  WarnOfS12Problem(name, frame.value().s12, error ? size : file_size);
  return frame;
}

// ---- import ----

struct ImportJob {
  // Keeps a reference to the options, not a copy, so they must outlive the job.
  explicit ImportJob(const ImportOptions& options) : import(options) {}
  const ImportOptions& import;
  // Also the number of the next output, as frames are numbered from 0: after 12 frames the next is
  // number 12.
  int written = 0;
  std::optional<int> total;  // frames the import will write, when known ahead
  // The clock starts when the job is made, so the time left also takes in the opening of the
  // source and the reading of the first batch.
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// "frame 12 of 100 (12%), 0:03 left" when the total is known (an estimate
// for a video: its file may misstate its length), "frame 12" otherwise.
std::string ImportProgress(const ImportJob& job) {
  if (!job.total || *job.total <= 0) return Format(Tr("frame %d"), job.written);
  // A total that proves too low grows with the count, so the share stops at 100%: with 103 frames
  // written of an expected 100, the text says 103 of 103.
  const int total = std::max(*job.total, job.written);
  // The long long factor keeps the product from overflowing an int; the division rounds down, so
  // 100% appears only once the count reaches the total.
  const int percent = static_cast<int>(100LL * job.written / total);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - job.started).count();
  // The estimate divides by the frames written, so there is none before the first frame.
  if (job.written == 0 || seconds <= 0) {
    return Format(Tr("frame %d of %d (%d%%)"), job.written, total, percent);
  }
  // Remaining frames times the average time per frame, rounded to whole seconds: 12 of 100 frames
  // in 6 seconds leave 88 * 6 / 12 = 44, shown as 0:44.
  const auto left = static_cast<long>((total - job.written) * seconds / job.written + 0.5);
  return Format(Tr("frame %d of %d (%d%%), %ld:%02ld left"), job.written, total, percent, left / 60,
                left % 60);
}

std::string OutputName(const ImportJob& job, int number) {
  return job.import.out_base + NumberText(number) + ".s12";
}

// Needs at least one written frame, because the last name is made from written - 1.
void SayImported(const ImportJob& job, const Options& options) {
  Say(options, Format(Tr("%s import: %d frames, %s .. %s"), kProgram, job.written,
                      OutputName(job, 0).c_str(), OutputName(job, job.written - 1).c_str()));
}

// Converts and writes a batch of frames after those already written.
Error WriteImported(ImportJob& job, std::span<const RgbImage> frames, const Options& options) {
  // Tested for the batch as a whole before any of it is converted: a batch that would pass the
  // limit writes nothing, while the files of earlier batches stay.
  if (job.written + static_cast<int>(frames.size()) > kMaxFrames) {
    return Error(ErrorCode::kTooLarge, Format(Tr("more than %d frames"), kMaxFrames));
  }
  // The conversion is spread over the threads, but the files are written one after another in
  // frame order, so a failure leaves an unbroken run of numbers.
  const std::vector<S12File> files = ImportFrames(frames, job.import.dither, options.threads);
  for (const S12File& file : files) {
    Error written = WriteFile(OutputName(job, job.written), file);
    if (!written.ok()) return written;
    // Counted only after the write succeeded, as the messages state this as the number of frames
    // on disk.
    ++job.written;
    Progress(options, ImportProgress(job));
  }
  return Error();
}

// Converts and writes the frames a batch read before `failure` (ok when it
// read them all); the exit status when the import ends here.
std::optional<int> FinishBatch(ImportJob& job, Error failure, std::span<const RgbImage> frames,
                               const Options& options) {
  // The frames before a reading failure are still written, so the count in the message below
  // includes them.
  Error written = WriteImported(job, frames, options);
  // When both the reading and the writing failed, the reading failure is the one reported.
  if (failure.ok()) failure = std::move(written);
  if (failure.ok()) return std::nullopt;
  EndProgress(options);
  Fail(Format(Tr("%s (%d frames written before it)"), failure.message().c_str(), job.written));
  return kExitFailure;
}

// Four frames per thread, so 8 threads give batches of 32: enough to keep the workers busy between
// the serial writes, while memory holds one batch.
int BatchSize(const Options& options) { return 4 * ResolveThreadCount(options.threads); }

}  // namespace

int ImportPngs(const ImportOptions& import, const std::string& pattern_text,
               const Options& options) {
  ImportJob job(import);
  Result<Sequence> found = FindFiles(pattern_text);
  // The comma operator prints the message first and then yields the status to return; the other
  // early returns here use the same form.
  if (!found.ok()) return Fail(found.error().message()), kExitFailure;
  const std::vector<std::string>& names = found.value().names;
  job.total = static_cast<int>(names.size());
  std::vector<std::string> outputs;
  // Names past kMaxFrames are left out, since WriteImported refuses to write that many.
  for (std::size_t i = 0; i < names.size() && i < static_cast<std::size_t>(kMaxFrames); ++i) {
    outputs.push_back(OutputName(job, static_cast<int>(i)));
  }
  if (Error refused = CheckOutputs(names, outputs); !refused.ok()) {
    return Fail(refused.message()), kExitFailure;
  }
  const int batch = BatchSize(options);
  for (std::size_t start = 0; start < names.size(); start += batch) {
    const std::size_t count = std::min<std::size_t>(batch, names.size() - start);
    // One slot per frame: each worker fills its own, so no lock is needed and the frames keep
    // their order whichever finishes first.
    std::vector<std::optional<Result<LoadedFrame>>> loaded(count);
    ParallelFor(static_cast<int>(count), options.threads,
                [&](int i) { loaded[i] = ReadFrame(names[start + i], import.fit); });
    std::vector<RgbImage> frames;
    Error failure;
    for (auto& frame : loaded) {
      if (!frame->ok()) {
        failure = frame->error();
        // Frames after the first failed one are dropped even if they loaded, so that the outputs
        // have no gap and no frame gets another's number.
        break;
      }
      frames.push_back(std::move(*frame).value().picture);
    }
    // Called for a failed batch too: it writes the frames before the failure and then returns the
    // status that ends the import.
    if (const std::optional<int> failed = FinishBatch(job, std::move(failure), frames, options)) {
      return *failed;
    }
  }
  EndProgress(options);
  SayImported(job, options);
  return kExitOk;
}

namespace {

// Reads up to `bytes` from the stream; fewer only at its end.
std::size_t ReadUpTo(std::FILE* in, std::vector<std::uint8_t>& buffer, std::size_t bytes) {
  buffer.resize(bytes);
  std::size_t got = 0;
  while (got < bytes) {
    const std::size_t n = std::fread(buffer.data() + got, 1, bytes - got, in);
    // Zero comes at the end of the stream and on an error alike; the caller tells them apart with
    // ferror.
    if (n == 0) break;
    got += n;
  }
  buffer.resize(got);
  return got;
}

}  // namespace

int ImportRaw(const ImportOptions& import, const std::string& source, const Options& options) {
  ImportJob job(import);
  std::FILE* in = source == "-" ? stdin : std::fopen(source.c_str(), "rb");
  if (in == nullptr) return Fail(source + ": " + std::strerror(errno)), kExitFailure;
  const std::string shown = source == "-" ? Tr("standard input") : source;
  if (source != "-") {
    // A file's frames can be counted, and none of their outputs may be the file.
    struct stat info {};
    std::vector<std::string> outputs;
    // A FIFO or a device has no length to count frames by, so for those the list stays empty.
    if (::fstat(::fileno(in), &info) == 0 && S_ISREG(info.st_mode)) {
      // The division drops a partial frame and the 1 is added to the quotient: a file of two and a
      // half frames has three names checked.
      const auto frames = static_cast<std::size_t>(info.st_size) / kRawFrameBytes + 1;
      for (std::size_t i = 0; i < frames && i < static_cast<std::size_t>(kMaxFrames); ++i) {
        outputs.push_back(OutputName(job, static_cast<int>(i)));
      }
    }
    if (Error refused = CheckOutputs({source}, outputs); !refused.ok()) {
      std::fclose(in);
      return Fail(refused.message()), kExitFailure;
    }
  }
  // A whole number of frames, so a frame is never split between two batches and leftover bytes can
  // only come from the stream's end or a read error.
  const std::size_t batch_bytes = kRawFrameBytes * static_cast<std::size_t>(BatchSize(options));
  std::vector<std::uint8_t> buffer;
  int status = kExitOk;
  for (;;) {
    const std::size_t got = ReadUpTo(in, buffer, batch_bytes);
    // Noted now but acted on after the write, so the whole frames that arrived before the error
    // are still saved.
    const bool failed = std::ferror(in) != 0;
    RawFrames raw = SplitRawFrames(buffer);
    if (Error written = WriteImported(job, raw.frames, options); !written.ok()) {
      Fail(written.message());
      status = kExitFailure;
      break;
    }
    // Comes before the test for missing bytes: a read error usually cuts a frame as well, and
    // would otherwise be reported as a stream that is too short.
    if (failed) {
      Fail(Format(Tr("%s: read error after %d frames"), shown.c_str(), job.written));
      status = kExitFailure;
      break;
    }
    // As numbering starts at 0, the count of written frames is also the number of the cut one:
    // after five whole frames the stream ends inside frame 5.
    if (raw.missing_bytes > 0) {
      EndProgress(options);
      Fail(Format(Tr("%s: the stream ends inside frame %d, %zu bytes short of a whole frame (%zu "
                     "bytes of 256x192 rgb24); the %d frames before it were written"),
                  shown.c_str(), job.written, raw.missing_bytes, kRawFrameBytes, job.written));
      status = kExitFailure;
      break;
    }
    // A short read marks the end. A stream that ends exactly on a batch goes round once more and
    // stops here with nothing read.
    if (got < batch_bytes) break;
  }
  if (in != stdin) std::fclose(in);
  EndProgress(options);
  // An empty stream is a failure, which also keeps SayImported from naming a last frame of -1.
  if (status == kExitOk && job.written == 0) {
    Fail(Format(Tr("%s: no frames in the stream"), shown.c_str()));
    return kExitFailure;
  }
  if (status == kExitOk) {
    SayImported(job, options);
  }
  return status;
}

int ImportVideo(const ImportOptions& import, const std::string& source, const VideoRange& range,
                const Options& options) {
  ImportJob job(import);
  Result<VideoReader> opened = VideoReader::Open(source, import.fit, range, options.threads);
  if (!opened.ok()) return Fail(opened.error().message()), kExitFailure;
  VideoReader video = std::move(opened).value();
  job.total = video.ExpectedFrames();
  std::vector<std::string> outputs;
  // The expected count is an estimate, so one name beyond it is checked as well: 100 expected
  // frames give 101 names if the limit allows. Without an estimate every name up to the limit is
  // checked.
  const int most = job.total ? std::min(*job.total + 1, kMaxFrames) : kMaxFrames;
  for (int i = 0; i < most; ++i) outputs.push_back(OutputName(job, i));
  if (Error refused = CheckOutputs({source}, outputs); !refused.ok()) {
    return Fail(refused.message()), kExitFailure;
  }
  if (!options.quiet && ProgressWanted(options)) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, source.c_str(), video.Description().c_str());
  }
  // Decoded in order, converted a batch at a time on the worker pool, as
  // PNG frames are.
  const int batch = BatchSize(options);
  std::vector<RgbImage> frames;
  for (bool more = true; more;) {
    frames.clear();
    Error failure;
    while (static_cast<int>(frames.size()) < batch) {
      Result<std::optional<RgbImage>> next = video.Next();
      if (!next.ok()) {
        // The flag stays true here, but the loop still ends: FinishBatch returns a status for any
        // failure, after writing the frames decoded before it.
        failure = next.error();
        break;
      }
      // An empty optional is the end of the range, not an error; the partly filled batch is still
      // written below.
      if (!next.value()) {
        more = false;
        break;
      }
      frames.push_back(*std::move(next).value());
    }
    if (const std::optional<int> failed = FinishBatch(job, std::move(failure), frames, options)) {
      return *failed;
    }
  }
  EndProgress(options);
  if (job.written == 0) {
    Fail(Format(Tr("%s: no frames in the range asked for (%s)"), source.c_str(),
                video.Description().c_str()));
    return kExitFailure;
  }
  SayImported(job, options);
  return kExitOk;
}

// ---- export ----

int ExportPngs(const std::string& input, const std::string& output, const Options& options) {
  const bool many = NumberedPattern::LooksLikePattern(input);
  // One pattern with one plain name is refused: many pictures cannot share one output name, and a
  // single one has no number to fill a pattern with.
  if (many != NumberedPattern::LooksLikePattern(output)) {
    Fail(Tr("export: give two patterns or two file names"));
    return kExitUsage;
  }
  Result<Sequence> found = FindFiles(input);
  if (!found.ok()) return Fail(found.error().message()), kExitFailure;
  std::optional<NumberedPattern> out_pattern;
  if (many) {
    Result<NumberedPattern> parsed = NumberedPattern::Parse(output);
    if (!parsed.ok()) return Fail(parsed.error().message()), kExitUsage;
    out_pattern = parsed.value();
  }
  const Sequence& sequence = found.value();
  std::vector<std::string> outputs;
  // Outputs keep the numbers of their inputs rather than counting from 0: inputs 5 to 7 become
  // outputs 5 to 7.
  for (int number : sequence.numbers) outputs.push_back(many ? out_pattern->Name(number) : output);
  if (Error refused = CheckOutputs(sequence.names, outputs); !refused.ok()) {
    return Fail(refused.message()), kExitFailure;
  }
  for (std::size_t i = 0; i < sequence.names.size(); ++i) {
    Result<LoadedFrame> frame = ReadFrame(sequence.names[i], Fit::kScale);
    // Stops at the first bad frame; the pictures already written stay.
    if (!frame.ok()) return Fail(frame.error().message()), kExitFailure;
    Result<std::vector<std::uint8_t>> png = EncodePng(frame.value().picture);
    if (!png.ok()) return Fail(png.error().message()), kExitFailure;
    const std::string& name = outputs[i];
    if (Error written = WriteFile(name, png.value()); !written.ok()) {
      return Fail(written.message()), kExitFailure;
    }
    Progress(options, name);
  }
  EndProgress(options);
  const std::size_t pictures = sequence.names.size();
  Say(options, Format(TrCount("%s export: %zu picture", "%s export: %zu pictures", pictures),
                      kProgram, pictures));
  return kExitOk;
}

// ---- compare ----

namespace {

std::string PsnrText(double psnr) {
  // Identical pictures have no error to divide by, so their PSNR is infinite; the fixed word keeps
  // the text the same on every platform.
  if (std::isinf(psnr)) return "inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", psnr);
  return text;
}

// A dash marks a value that does not exist, so it cannot be mistaken for a difference of 0.
std::string YjkText(bool has_yjk, int value) { return has_yjk ? std::to_string(value) : "-"; }

// A row's label padded to 8 columns of the terminal: a character of more
// than two bytes in UTF-8 (the Japanese "overall") takes two.
std::string PaddedLabel(const std::string& label) {
  // printf pads by bytes, which would misalign a Japanese label: two three-byte characters are 6
  // bytes but 4 columns, so they need 4 spaces, not 2.
  constexpr std::size_t kColumns = 8;
  std::size_t columns = 0;
  for (std::size_t i = 0; i < label.size(); ++columns) {
    const auto lead = static_cast<unsigned char>(label[i]);
    // The first byte of a UTF-8 character gives its length: below 0x80 one byte, below 0xE0 two,
    // below 0xF0 three, otherwise four.
    const std::size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (bytes >= 3) ++columns;
    i += bytes;
  }
  // The test guards an unsigned subtraction: a label wider than 8 columns would otherwise ask for
  // a huge number of spaces.
  return label + std::string(columns < kColumns ? kColumns - columns : 0, ' ');
}

void PrintDifference(bool csv, const std::string& label, double psnr, bool has_yjk, int max_y,
                     int max_j, int max_k, int differing, int tiles) {
  // In percent, so 192 differing tiles of 768 give 25; with no tiles the share is 0 rather than a
  // division by zero.
  const double share = tiles > 0 ? 100.0 * differing / tiles : 0.0;
  if (csv) {
    // The CSV row is not passed through Tr, so scripts read the same format in every language. Its
    // fields must stay in the order of the header that ComparePictures prints.
    std::printf("%s,%s,%s,%s,%s,%d,%d,%.2f\n", label.c_str(), PsnrText(psnr).c_str(),
                YjkText(has_yjk, max_y).c_str(), YjkText(has_yjk, max_j).c_str(),
                YjkText(has_yjk, max_k).c_str(), differing, tiles, share);
    return;
  }
  std::printf(Tr("%s PSNR %7s dB  max dY %2s dJ %2s dK %2s  tiles differing %5d of %5d (%.1f%%)\n"),
              PaddedLabel(label).c_str(), PsnrText(psnr).c_str(), YjkText(has_yjk, max_y).c_str(),
              YjkText(has_yjk, max_j).c_str(), YjkText(has_yjk, max_k).c_str(), differing, tiles,
              share);
}

}  // namespace

// Differences do not affect the exit status: it is a failure only when a file cannot be found or
// read.
int ComparePictures(const std::string& a, const std::string& b, bool csv, Fit fit,
                    const Options& options) {
  Result<Sequence> found_a = FindFiles(a);
  if (!found_a.ok()) return Fail(found_a.error().message()), kExitFailure;
  Result<Sequence> found_b = FindFiles(b);
  if (!found_b.ok()) return Fail(found_b.error().message()), kExitFailure;
  const Sequence& sa = found_a.value();
  const Sequence& sb = found_b.value();
  if (sa.names.size() != sb.names.size()) {
    Fail(Format(Tr("warning: %zu frames against %zu; comparing the first %zu"), sa.names.size(),
                sb.names.size(), std::min(sa.names.size(), sb.names.size())));
  }
  // Frames are paired by their place in the lists, not by number: a sequence starting at 0 and one
  // starting at 5 have their first files compared. The row's label is that place, too.
  const std::size_t count = std::min(sa.names.size(), sb.names.size());
  if (csv)
    std::printf("frame,psnr_db,max_dy,max_dj,max_dk,tiles_differing,tiles,percent_differing\n");
  SequenceDifference totals;
  for (std::size_t i = 0; i < count; ++i) {
    Result<LoadedFrame> fa = ReadFrame(sa.names[i], fit);
    if (!fa.ok()) return Fail(fa.error().message()), kExitFailure;
    Result<LoadedFrame> fb = ReadFrame(sb.names[i], fit);
    if (!fb.ok()) return Fail(fb.error().message()), kExitFailure;
    const FrameDifference d = CompareFrames(fa.value(), fb.value());
    // Added before the quiet test, so the overall row covers the frames whose own rows are not
    // printed.
    totals.Add(d);
    // Quiet drops the rows from the readable table only; CSV output was asked for as data and
    // stays complete.
    if (!options.quiet || csv) {
      PrintDifference(csv, NumberText(static_cast<int>(i)), Psnr(d.squared_error, kFrameSamples),
                      d.has_yjk, d.max_y, d.max_j, d.max_k, d.tiles_differing, kTileCount);
    }
  }
  PrintDifference(csv, csv ? "all" : Tr("overall"), totals.Psnr(), totals.has_yjk, totals.max_y,
                  totals.max_j, totals.max_k, totals.tiles_differing, totals.tiles);
  return kExitOk;
}

// ---- sheet ----

int DrawContactSheet(const std::string& input, const std::string& output, int columns, int every,
                     const Options& options) {
  Result<Sequence> found = FindFiles(input);
  if (!found.ok()) return Fail(found.error().message()), kExitFailure;
  const Sequence& sequence = found.value();
  if (Error refused = CheckOutputs(sequence.names, {output}); !refused.ok()) {
    return Fail(refused.message()), kExitFailure;
  }
  // Must be at least 1, as the next line divides by it.
  const auto step = static_cast<std::size_t>(every);
  // Rounded up, because the first frame is always taken: 10 frames with a step of 3 give (10 + 2)
  // / 3 = 4 cells, for frames 0, 3, 6 and 9.
  const int count = static_cast<int>((sequence.names.size() + step - 1) / step);
  const SheetLayout layout = LayoutSheet(count, columns);
  // Only a warning: the sheet is drawn at this size all the same.
  if (layout.width > static_cast<int>(kMaxPngSide) ||
      layout.height > static_cast<int>(kMaxPngSide)) {
    Fail(Format(Tr("warning: the sheet is %dx%d pixels, more than the %u on a side that import "
                   "and most viewers take; fewer frames (--every) or --columns near the square "
                   "root of the count make it smaller"),
                layout.width, layout.height, static_cast<unsigned>(kMaxPngSide)));
  }
  // The frames are read as their row of the sheet is drawn, so memory stays
  // one row of cells whatever the count.
  bool frame_failed = false;
  const SheetFrameSource frame = [&](int index) -> Result<SheetFrame> {
    // Stays inside the list because the count was rounded up from its length: with 10 frames and a
    // step of 3, the last cell, 3, takes frame 9.
    const std::size_t i = static_cast<std::size_t>(index) * step;
    Result<LoadedFrame> loaded = ReadFrame(sequence.names[i], Fit::kScale);
    if (!loaded.ok()) {
      frame_failed = true;  // its message names the frame
      return loaded.error();
    }
    // Passes the number from the file's name, not the cell's index, so the sheet's numbering leads
    // back to the files.
    return SheetFrame{sequence.numbers[i], std::move(loaded).value().picture};
  };
  const Error written = WriteOutputFrom(
      output, [&](const ByteSink& write) { return WriteSheetPng(layout, frame, write); });
  if (!written.ok()) {
    // A frame's error already begins with that frame's name; other errors concern the output, so
    // its name is put in front.
    return Fail(frame_failed ? written.message() : output + ": " + ConsoleText(written)),
           kExitFailure;
  }
  Say(options, Format(Tr("%s sheet: %d frames in %s"), kProgram, count, output.c_str()));
  return kExitOk;
}

}  // namespace kvq
