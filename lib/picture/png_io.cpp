#include "picture/png_io.h"

#include <spng.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "picture/area_scaler.h"

namespace kvq::picture {

namespace {

// Ancillary chunks (text, profiles) are skipped past this size, so a file
// cannot make the reader hold more than a few megabytes besides the pixels.
constexpr std::size_t kChunkLimit = 1 << 24;
constexpr std::size_t kChunkCacheLimit = 1 << 26;
// An interlaced picture has to be held whole before its rows are complete.
constexpr std::uint64_t kInterlacedLimit = std::uint64_t{1} << 30;
// Deflate makes at most 1032 bytes of each byte it reads, and a pixel takes at
// least 1 bit of the picture data but 4 bytes decoded (16-bit pictures take 16
// bits for 8 bytes): no file of n bytes holds more than n * 1032 * 32 decoded
// bytes. A small file that claims a huge picture is refused before its memory
// is taken.
constexpr std::uint64_t kMostDecodedPerFileByte = 1032 * 32;
constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

Error BadPng(std::string message) { return Error(ErrorCode::kBadInput, std::move(message)); }

Error SpngError(const char* what, int code) {
  return BadPng(std::string(what) + ": " + spng_strerror(code));
}

// One decoded row, 8 or 16 bits RGBA, as 16-bit RGB shown over black.
void RowOverBlack(const std::uint8_t* row, int width, bool sixteen,
                  std::vector<std::uint16_t>& out) {
  for (int x = 0; x < width; ++x) {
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
    for (int i = 0; i < 3; ++i) {
      out[static_cast<std::size_t>(x) * 3 + i] =
          static_cast<std::uint16_t>((c[i] * c[3] + 32767u) / 65535u);
    }
  }
}

// A file cut after its pixel data is still a cut file: read on to its end chunk.
std::optional<Error> CheckEnd(spng_ctx* ctx) {
  if (int e = spng_decode_chunks(ctx); e != 0) return SpngError("corrupt PNG after the pixels", e);
  return std::nullopt;
}

// Decodes the picture: on_size(width, height) once, then on_row(y, rgb16) for
// every row from the top. Returns the reason when the bytes are no good PNG.
template <typename OnSize, typename OnRow>
std::optional<Error> DecodeRows(std::span<const std::uint8_t> png, OnSize&& on_size,
                                OnRow&& on_row) {
  Context ctx(spng_ctx_new(0));
  if (!ctx) return Error(ErrorCode::kNoMemory, "out of memory");
  if (png.size() < kSignature.size() ||
      !std::equal(kSignature.begin(), kSignature.end(), png.begin())) {
    return BadPng("not a PNG file");
  }
  spng_set_image_limits(ctx.get(), kMaxPngSide, kMaxPngSide);
  spng_set_chunk_limits(ctx.get(), kChunkLimit, kChunkCacheLimit);
  if (int e = spng_set_png_buffer(ctx.get(), png.data(), png.size()); e != 0) {
    return SpngError("cannot read PNG", e);
  }
  spng_ihdr ihdr{};
  if (int e = spng_get_ihdr(ctx.get(), &ihdr); e != 0) {
    if (e == SPNG_EUSER_WIDTH || e == SPNG_EUSER_HEIGHT) {
      return BadPng("picture is more than " + std::to_string(kMaxPngSide) + " pixels on a side");
    }
    return SpngError("corrupt PNG header", e);
  }
  if (ihdr.width < kMinPngSide || ihdr.height < kMinPngSide) {
    return BadPng("picture is only " + std::to_string(ihdr.width) + "x" +
                  std::to_string(ihdr.height) + " pixels, too small for a frame (at least " +
                  std::to_string(kMinPngSide) + " on a side)");
  }
  const int width = static_cast<int>(ihdr.width), height = static_cast<int>(ihdr.height);
  on_size(width, height);
  const bool sixteen = ihdr.bit_depth == 16;
  const int format = sixteen ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4 * (sixteen ? 2 : 1);
  std::vector<std::uint16_t> rgb16(static_cast<std::size_t>(width) * 3);

  if (ihdr.interlace_method != SPNG_INTERLACE_NONE) {
    const std::uint64_t whole = static_cast<std::uint64_t>(row_bytes) * height;
    if (whole > kInterlacedLimit) return BadPng("interlaced picture too large to decode");
    if (whole > png.size() * kMostDecodedPerFileByte) {
      return BadPng("corrupt PNG: far too little data for a " + std::to_string(width) + "x" +
                    std::to_string(height) + " picture");
    }
    std::vector<std::uint8_t> image(static_cast<std::size_t>(whole));
    if (int e = spng_decode_image(ctx.get(), image.data(), image.size(), format, SPNG_DECODE_TRNS);
        e != 0) {
      return SpngError("corrupt PNG", e);
    }
    for (int y = 0; y < height; ++y) {
      RowOverBlack(image.data() + row_bytes * y, width, sixteen, rgb16);
      on_row(y, std::span<const std::uint16_t>(rgb16));
    }
    return CheckEnd(ctx.get());
  }

  if (int e = spng_decode_image(ctx.get(), nullptr, 0, format,
                                SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
      e != 0) {
    return SpngError("corrupt PNG", e);
  }
  std::vector<std::uint8_t> row(row_bytes);
  for (int y = 0; y < height; ++y) {
    const int e = spng_decode_row(ctx.get(), row.data(), row.size());
    const bool last = y == height - 1;  // the last row comes with "end of image"
    if (e != 0 && !(last && e == SPNG_EOI)) return SpngError("corrupt PNG", e);
    RowOverBlack(row.data(), width, sixteen, rgb16);
    on_row(y, std::span<const std::uint16_t>(rgb16));
  }
  return CheckEnd(ctx.get());
}

}  // namespace

Result<RgbImage> DecodePngFrame(std::span<const std::uint8_t> png, Fit fit) {
  std::optional<AreaScaler> scaler;
  auto on_size = [&](int width, int height) {
    scaler.emplace(fit == Fit::kCrop ? CentreCrop(width, height) : CropRect{0, 0, width, height});
  };
  auto on_row = [&](int y, std::span<const std::uint16_t> rgb16) { scaler->AddRow(y, rgb16); };
  if (auto error = DecodeRows(png, on_size, on_row)) return *error;
  return scaler->Finish();
}

Result<RgbImage> DecodePng(std::span<const std::uint8_t> png) {
  RgbImage image;
  auto on_size = [&](int width, int height) { image = RgbImage(width, height); };
  auto on_row = [&](int y, std::span<const std::uint16_t> rgb16) {
    std::uint8_t* out = image.At(0, y);
    for (std::size_t i = 0; i < rgb16.size(); ++i) {
      out[i] = static_cast<std::uint8_t>((rgb16[i] + 128) / 257);
    }
  };
  if (auto error = DecodeRows(png, on_size, on_row)) return *error;
  return image;
}

Result<std::vector<std::uint8_t>> EncodePng(const RgbImage& image) {
  Context ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return Error(ErrorCode::kNoMemory, "out of memory");
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(image.width);
  ihdr.height = static_cast<std::uint32_t>(image.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  if (int e = spng_set_ihdr(ctx.get(), &ihdr); e != 0) return SpngError("cannot encode PNG", e);
  if (int e = spng_encode_image(ctx.get(), image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG,
                                SPNG_ENCODE_FINALIZE);
      e != 0) {
    return SpngError("cannot encode PNG", e);
  }
  std::size_t length = 0;
  int error = 0;
  void* buffer = spng_get_png_buffer(ctx.get(), &length, &error);
  if (buffer == nullptr) return SpngError("cannot encode PNG", error);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::vector<std::uint8_t> out(bytes, bytes + length);
  std::free(buffer);
  return out;
}

}  // namespace kvq::picture
