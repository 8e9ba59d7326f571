#include "picture/png_io.h"

#include <spng.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/text.h"
#include "picture/area_scaler.h"

namespace kvq::picture {

namespace {

// Ancillary chunks (text, profiles) are skipped past this size, so a file
// cannot make the reader hold more than a few megabytes besides the pixels.
constexpr std::size_t kChunkLimit = 1 << 24;
constexpr std::size_t kChunkCacheLimit = 1 << 26;
// Deflate makes at most 1032 bytes of each byte it reads, and a pixel takes at
// least 1 bit of the picture data but 4 bytes decoded (16-bit pictures take 16
// bits for 8 bytes): no file of n bytes holds more than n * 1032 * 32 decoded
// bytes. A small file that claims a huge picture is refused from its header.
constexpr std::uint64_t kMostDecodedPerFileByte = 1032 * 32;
constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Where the pixels of each Adam7 pass lie; a picture without interlacing is
// one pass of every pixel.
struct PassColumns {
  int first;
  int step;
};
constexpr std::array<PassColumns, 7> kAdam7Columns{
    {{0, 8}, {4, 8}, {0, 4}, {2, 4}, {0, 2}, {1, 2}, {0, 1}}};
constexpr PassColumns kEveryColumn{0, 1};

// What one decode holds while it runs, from the picture's width: the
// reader's three scanlines and ours at 16-bit RGBA, the 16-bit RGB row, the
// scaler's column taps and its sums for the frame.
std::size_t WorkingBytes(int width) {
  const auto w = static_cast<std::size_t>(width);
  return w * (4 * 8 + 6 + 16) + std::size_t{kFrameWidth} * kFrameHeight * 3 * 8;
}

// Decodes running at once on several threads share this much working memory:
// one waits while the others hold it, so that the threads together stay
// within what one import may take instead of multiplying it.
constexpr std::size_t kSharedDecodeBytes = std::size_t{32} << 20;

class DecodeBudget {
 public:
  static DecodeBudget& Shared() {
    static DecodeBudget budget;
    return budget;
  }
  // Waits until `bytes` (at most the whole budget) are free and takes them.
  std::size_t Take(std::size_t bytes) {
    bytes = std::min(bytes, kSharedDecodeBytes);
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return free_ >= bytes; });
    free_ -= bytes;
    return bytes;
  }
  void Give(std::size_t bytes) {
    {
      std::lock_guard lock(mutex_);
      free_ += bytes;
    }
    freed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t free_ = kSharedDecodeBytes;
};

class BudgetShare {
 public:
  explicit BudgetShare(std::size_t bytes) : bytes_(DecodeBudget::Shared().Take(bytes)) {}
  ~BudgetShare() { DecodeBudget::Shared().Give(bytes_); }
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;

 private:
  std::size_t bytes_;
};

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

Error BadPng(std::string message) { return Error(ErrorCode::kBadInput, std::move(message)); }

// `what` in the chosen language, then libspng's own reason.
Error SpngError(const char* what, int code) {
  return BadPng(std::string(Tr(what)) + ": " + spng_strerror(code));
}

// The pixels of one decoded row (8 or 16 bits RGBA) that its pass holds, as
// 16-bit RGB shown over black.
void PassPixelsOverBlack(const std::uint8_t* row, int width, bool sixteen, PassColumns pass,
                         std::vector<std::uint16_t>& out) {
  out.clear();
  for (int x = pass.first; x < width; x += pass.step) {
    std::uint32_t c[4];
    for (int i = 0; i < 4; ++i) {
      if (sixteen) {
        std::uint16_t v;
        std::memcpy(&v, row + (x * 4 + i) * 2, 2);  // host byte order
        c[i] = v;
      } else {
        c[i] = row[x * 4 + i] * 257u;
      }
    }
    for (int i = 0; i < 3; ++i)
      out.push_back(static_cast<std::uint16_t>((c[i] * c[3] + 32767u) / 65535u));
  }
}

// A file cut after its pixel data is still a cut file: read on to its end chunk.
std::optional<Error> CheckEnd(spng_ctx* ctx) {
  if (int e = spng_decode_chunks(ctx); e != 0)
    return SpngError(N_("corrupt PNG after the pixels"), e);
  return std::nullopt;
}

// The PNG's bytes, held in memory or read as the decoder asks for them.
class PngSource {
 public:
  explicit PngSource(std::span<const std::uint8_t> bytes) : bytes_(bytes), size_(bytes.size()) {}
  PngSource(const PngReader& read, std::uint64_t size) : read_(&read), size_(size) {}

  std::uint64_t size() const { return size_; }

  std::optional<Error> Attach(spng_ctx* ctx) {
    if (read_ == nullptr && !HasSignature(bytes_)) return BadPng(Tr("not a PNG file"));
    const int e = read_ != nullptr ? spng_set_png_stream(ctx, &Read, this)
                                   : spng_set_png_buffer(ctx, bytes_.data(), bytes_.size());
    if (e != 0) return SpngError(N_("cannot read PNG"), e);
    return std::nullopt;
  }

  // Whether the file begins as a PNG, once the decoder has read its header.
  bool BeganWithSignature() const {
    return read_ == nullptr ? HasSignature(bytes_)
                            : head_seen_ == head_.size() && HasSignature(head_);
  }

 private:
  static bool HasSignature(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kSignature.size() &&
           std::equal(kSignature.begin(), kSignature.end(), bytes.begin());
  }

  static int Read(spng_ctx*, void* user, void* dst, std::size_t length) {
    auto& self = *static_cast<PngSource*>(user);
    const std::span<std::uint8_t> out(static_cast<std::uint8_t*>(dst), length);
    if (!(*self.read_)(out)) return SPNG_IO_EOF;
    const std::size_t kept = std::min(length, self.head_.size() - self.head_seen_);
    std::copy_n(out.begin(), kept, self.head_.begin() + self.head_seen_);
    self.head_seen_ += kept;
    return 0;
  }

  std::span<const std::uint8_t> bytes_;
  const PngReader* read_ = nullptr;
  std::uint64_t size_ = 0;
  std::array<std::uint8_t, kSignature.size()> head_{};
  std::size_t head_seen_ = 0;
};

// Decodes the picture a row at a time, interlaced or not, so that memory
// stays a few rows whatever its size: on_size(width, height) once, then
// on_pixels(y, columns, rgb16) for the pixels of row y that each pass brings,
// at columns.first, columns.first + columns.step, ... Returns the reason when
// the bytes are no good PNG.
template <typename OnSize, typename OnPixels>
std::optional<Error> DecodeRows(PngSource& source, OnSize&& on_size, OnPixels&& on_pixels) {
  Context ctx(spng_ctx_new(0));
  if (!ctx) return Error(ErrorCode::kNoMemory, Tr("out of memory"));
  if (auto error = source.Attach(ctx.get())) return error;
  spng_set_image_limits(ctx.get(), kMaxPngSide, kMaxPngSide);
  spng_set_chunk_limits(ctx.get(), kChunkLimit, kChunkCacheLimit);
  spng_ihdr ihdr{};
  if (int e = spng_get_ihdr(ctx.get(), &ihdr); e != 0) {
    if (!source.BeganWithSignature()) return BadPng(Tr("not a PNG file"));
    if (e == SPNG_EUSER_WIDTH || e == SPNG_EUSER_HEIGHT) {
      return BadPng(
          Format(Tr("picture is more than %d pixels on a side"), static_cast<int>(kMaxPngSide)));
    }
    return SpngError(N_("corrupt PNG header"), e);
  }
  if (ihdr.width < kMinPngSide || ihdr.height < kMinPngSide) {
    return BadPng(
        Format(Tr("picture is only %ux%u pixels, too small for a frame (at least %d on a side)"),
               static_cast<unsigned>(ihdr.width), static_cast<unsigned>(ihdr.height),
               static_cast<int>(kMinPngSide)));
  }
  const int width = static_cast<int>(ihdr.width), height = static_cast<int>(ihdr.height);
  const bool sixteen = ihdr.bit_depth == 16;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4 * (sixteen ? 2 : 1);
  if (static_cast<std::uint64_t>(row_bytes) * height > source.size() * kMostDecodedPerFileByte) {
    return BadPng(
        Format(Tr("corrupt PNG: far too little data for a %dx%d picture"), width, height));
  }
  const BudgetShare share(WorkingBytes(width));
  on_size(width, height);
  const int format = sixteen ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
  if (int e = spng_decode_image(ctx.get(), nullptr, 0, format,
                                SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
      e != 0) {
    return SpngError(N_("corrupt PNG"), e);
  }
  const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
  std::vector<std::uint8_t> row(row_bytes);
  std::vector<std::uint16_t> rgb16;
  rgb16.reserve(static_cast<std::size_t>(width) * 3);
  for (;;) {
    spng_row_info info{};
    if (int e = spng_get_row_info(ctx.get(), &info); e != 0) return SpngError(N_("corrupt PNG"), e);
    // The last row comes with "end of image".
    const int e = spng_decode_row(ctx.get(), row.data(), row.size());
    if (e != 0 && e != SPNG_EOI) return SpngError(N_("corrupt PNG"), e);
    const PassColumns columns = interlaced ? kAdam7Columns[info.pass] : kEveryColumn;
    PassPixelsOverBlack(row.data(), width, sixteen, columns, rgb16);
    on_pixels(static_cast<int>(info.row_num), columns, std::span<const std::uint16_t>(rgb16));
    if (e == SPNG_EOI) break;
  }
  return CheckEnd(ctx.get());
}

Result<RgbImage> DecodeFrame(PngSource source, Fit fit) {
  std::optional<AreaScaler> scaler;
  auto on_size = [&](int width, int height) {
    scaler.emplace(fit == Fit::kCrop ? CentreCrop(width, height) : CropRect{0, 0, width, height});
  };
  auto on_pixels = [&](int y, PassColumns columns, std::span<const std::uint16_t> rgb16) {
    scaler->AddPixels(y, columns.first, columns.step, rgb16);
  };
  if (auto error = DecodeRows(source, on_size, on_pixels)) return *error;
  return scaler->Finish();
}

}  // namespace

Result<RgbImage> DecodePngFrame(std::span<const std::uint8_t> png, Fit fit) {
  return DecodeFrame(PngSource(png), fit);
}

Result<RgbImage> DecodePngFrame(const PngReader& read, std::uint64_t size, Fit fit) {
  return DecodeFrame(PngSource(read, size), fit);
}

Result<RgbImage> DecodePng(std::span<const std::uint8_t> png) {
  RgbImage image;
  auto on_size = [&](int width, int height) { image = RgbImage(width, height); };
  auto on_pixels = [&](int y, PassColumns columns, std::span<const std::uint16_t> rgb16) {
    for (std::size_t i = 0; i < rgb16.size(); ++i) {
      const std::size_t x = columns.first + i / 3 * columns.step;
      image.At(static_cast<int>(x), y)[i % 3] = static_cast<std::uint8_t>((rgb16[i] + 128) / 257);
    }
  };
  PngSource source(png);
  if (auto error = DecodeRows(source, on_size, on_pixels)) return *error;
  return image;
}

namespace {

int WriteToStream(spng_ctx*, void* user, void* data, std::size_t length) {
  const PngWriter& write = *static_cast<const PngWriter*>(user);
  return write(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), length))
             ? 0
             : SPNG_IO_ERROR;
}

}  // namespace

Error EncodePngRows(int width, int height, const RowSource& row, const PngWriter& write) {
  Context ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return Error(ErrorCode::kNoMemory, Tr("out of memory"));
  if (int e = spng_set_png_stream(ctx.get(), &WriteToStream, const_cast<PngWriter*>(&write));
      e != 0) {
    return SpngError(N_("cannot encode PNG"), e);
  }
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(width);
  ihdr.height = static_cast<std::uint32_t>(height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  if (int e = spng_set_ihdr(ctx.get(), &ihdr); e != 0) return SpngError(N_("cannot encode PNG"), e);
  if (int e = spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG,
                                SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
      e != 0) {
    return SpngError(N_("cannot encode PNG"), e);
  }
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    if (Error filled = row(y, rgb); !filled.ok()) return filled;
    const int e = spng_encode_row(ctx.get(), rgb.data(), rgb.size());
    if (e != 0 && !(e == SPNG_EOI && y == height - 1)) return SpngError(N_("cannot encode PNG"), e);
  }
  return Error();
}

Result<std::vector<std::uint8_t>> EncodePng(const RgbImage& image) {
  Context ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return Error(ErrorCode::kNoMemory, Tr("out of memory"));
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(image.width);
  ihdr.height = static_cast<std::uint32_t>(image.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  if (int e = spng_set_ihdr(ctx.get(), &ihdr); e != 0) return SpngError(N_("cannot encode PNG"), e);
  if (int e = spng_encode_image(ctx.get(), image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG,
                                SPNG_ENCODE_FINALIZE);
      e != 0) {
    return SpngError(N_("cannot encode PNG"), e);
  }
  std::size_t length = 0;
  int error = 0;
  void* buffer = spng_get_png_buffer(ctx.get(), &length, &error);
  if (buffer == nullptr) return SpngError(N_("cannot encode PNG"), error);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::vector<std::uint8_t> out(bytes, bytes + length);
  std::free(buffer);
  return out;
}

}  // namespace kvq::picture
