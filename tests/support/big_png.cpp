/*
 * Builds large PNG files in memory without holding their raw pixels. The picture depends only on
 * x, so all scanlines of a pass are equal: MakeBigPng makes one with Scanline, has DeflatePiece
 * compress a batch of it once, and appends that batch as often as the height needs. The zlib
 * checksum is likewise combined from that of one line. EveryPngKind lists the formats, and
 * BigPngSample gives the 16-bit sample behind each pixel, so that a caller can compute the pixels
 * it expects.
 */
#include "tests/support/big_png.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace kvq::testing {

namespace {

// The first pixel of a pass and its steps across and down the whole image.
struct Pass {
  int x0, y0, dx, dy;
};
// In the order the stream must carry the passes.
constexpr std::array<Pass, 7> kAdam7{{{0, 0, 8, 8},
                                      {4, 0, 8, 8},
                                      {0, 4, 4, 8},
                                      {2, 0, 4, 4},
                                      {0, 2, 2, 4},
                                      {1, 0, 2, 2},
                                      {0, 1, 1, 2}}};
constexpr Pass kWhole{0, 0, 1, 1};
// Scanlines compressed together in each repeated piece.
constexpr int kScanlinesPerPiece = 64;

// Samples per pixel. A palette pixel is one index, and type 6 falls to the default.
int Channels(int colour_type) {
  switch (colour_type) {
    case 0:
      return 1;
    case 2:
      return 3;
    case 3:
      return 1;
    case 4:
      return 2;
    default:
      return 4;
  }
}

// Most significant byte first, as PNG lengths and checksums and the zlib trailer need.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length counts the data alone, while the CRC covers the type and the data, hence `start` is
// taken after the length is written.
void Chunk(std::vector<std::uint8_t>& png, const char* type, const std::uint8_t* data,
           std::size_t length) {
  Put32(png, static_cast<std::uint32_t>(length));
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data, data + length);
  Put32(png, static_cast<std::uint32_t>(
                 crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

// One scanline of a pass: filter type 0 and the pass's pixels packed at the depth.
std::vector<std::uint8_t> Scanline(const PngKind& kind, int width, Pass pass) {
  const int channels = Channels(kind.colour_type);
  std::vector<std::uint8_t> line{0};
  int bits = 0, acc = 0;
  for (int x = pass.x0; x < width; x += pass.dx) {
    for (int c = 0; c < channels; ++c) {
      const std::uint16_t sample = BigPngSample(x, kind.colour_type == 3 ? 0 : c);
      if (kind.bit_depth == 16) {
        line.push_back(static_cast<std::uint8_t>(sample >> 8));
        line.push_back(static_cast<std::uint8_t>(sample));
        continue;
      }
      // A shallow sample keeps its top bits, the first pixel ending up highest in the byte. For a
      // palette image these bits are the index.
      acc = acc << kind.bit_depth | sample >> (16 - kind.bit_depth);
      bits += kind.bit_depth;
      if (bits == 8) {
        line.push_back(static_cast<std::uint8_t>(acc));
        bits = acc = 0;
      }
    }
  }
  // Pads the last byte with zeros on the right: 10 pixels at 1 bit leave 2 bits, shifted up by 6.
  if (bits > 0) line.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
  return line;
}

// `copies` of the data as a raw deflate piece started afresh; the last piece finishes the stream.
std::vector<std::uint8_t> DeflatePiece(const std::vector<std::uint8_t>& data, int copies,
                                       bool last) {
  if (copies == 0) return {};
  z_stream z{};
  // Negative window bits give raw deflate, with no header or checksum, which MakeBigPng writes
  // once around all the pieces.
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 1 << 16> buffer{};
  for (int i = 0; i < copies; ++i) {
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    // A full flush ends on a byte boundary and forgets the window, so a piece refers to nothing
    // before it and can be repeated or followed by any other. Only Z_FINISH marks the final block.
    const int flush = i + 1 < copies ? Z_NO_FLUSH : (last ? Z_FINISH : Z_FULL_FLUSH);
    // A full output buffer may mean that more is pending, so the loop goes on even when the input
    // is used up.
    do {
      z.next_out = buffer.data();
      z.avail_out = buffer.size();
      deflate(&z, flush);
      out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
    } while (z.avail_in > 0 || z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

}  // namespace

std::vector<PngKind> EveryPngKind() {
  const std::array<std::array<int, 3>, 10> kinds{{{0, 1, 0},
                                                  {0, 16, 0},
                                                  {2, 8, 0},
                                                  {2, 16, 0},
                                                  {3, 1, 0},
                                                  {3, 8, 0},
                                                  {4, 8, 0},
                                                  {4, 16, 0},
                                                  {6, 8, 0},
                                                  {6, 16, 0}}};
  // Indexed by colour type; 1 and 5 are not PNG types and stay blank.
  static constexpr const char* kNames[] = {"grey", "", "RGB", "palette", "grey+alpha", "", "RGBA"};
  std::vector<PngKind> all;
  for (bool interlaced : {false, true}) {
    for (const auto& k : kinds) {
      all.push_back({std::string(kNames[k[0]]) + " " + std::to_string(k[1]) + "-bit" +
                         (interlaced ? " interlaced" : ""),
                     k[0], k[1], interlaced});
    }
  }
  return all;
}

std::uint16_t BigPngSample(int x, int channel) {
  // A short period, so that deflate finds every row's repeats inside its
  // window; 61 pixels, so that no pass sees the same columns as another.
  const int phase = x % 61;
  // Falls in four steps: FFFFh, CFFFh, 9FFFh, 6FFFh. Only channel 3 comes here; the alpha of
  // grey+alpha is channel 1 and takes the formula below.
  if (channel == 3) return static_cast<std::uint16_t>(0xFFFF - (phase / 16) * 0x3000);
  // For x = 70, channel 0: phase 9 gives 9 * 3 * 1231 = 33237, plus 8000h as 9 / 7 is odd, which
  // wraps to 469.
  return static_cast<std::uint16_t>((phase * (channel + 3) * 1231 + (phase / 7 % 2) * 0x8000) &
                                    0xFFFF);
}

std::vector<std::uint8_t> MakeBigPng(const PngKind& kind, int width, int height) {
  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> ihdr;
  Put32(ihdr, static_cast<std::uint32_t>(width));
  Put32(ihdr, static_cast<std::uint32_t>(height));
  ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(kind.bit_depth),
                           static_cast<std::uint8_t>(kind.colour_type), 0, 0,
                           static_cast<std::uint8_t>(kind.interlaced ? 1 : 0)});
  Chunk(png, "IHDR", ihdr.data(), ihdr.size());
  if (kind.colour_type == 3) {
    std::vector<std::uint8_t> palette;
    const int entries = 1 << kind.bit_depth;
    for (int i = 0; i < entries; ++i) {
      // Spreads the greys over 0 to 255: two entries give 0 and 255, and with 256 each level
      // equals its index.
      const auto level = static_cast<std::uint8_t>(i * 255 / (entries - 1));
      palette.insert(palette.end(), {level, level, level});
    }
    Chunk(png, "PLTE", palette.data(), palette.size());
  }

  std::vector<Pass> passes;
  if (kind.interlaced) {
    passes.assign(kAdam7.begin(), kAdam7.end());
  } else {
    passes.push_back(kWhole);
  }
  std::vector<std::uint8_t> zlib{0x78, 0x9C};
  // The checksum of no data, which is 1, the value each combination starts from.
  uLong adler = adler32(0, nullptr, 0);
  for (const Pass& pass : passes) {
    if (pass.x0 >= width || pass.y0 >= height) continue;  // an empty pass has no scanlines
    // Rounded up, so a partial step still counts: from row 4 by 8 in a height of 10, (6 + 7) / 8 =
    // 1 line.
    const int lines = (height - pass.y0 + pass.dy - 1) / pass.dy;
    const std::vector<std::uint8_t> line = Scanline(kind, width, pass);
    const uLong line_adler = adler32(1, line.data(), static_cast<uInt>(line.size()));
    for (int n = 0; n < lines; ++n) {
      // The checksum is of the uncompressed bytes in order, so it needs one step for every line,
      // however the lines are batched below.
      adler = adler32_combine(adler, line_adler, static_cast<z_off_t>(line.size()));
    }
    // 200 lines become this piece three times and a rest of 8 lines.
    const std::vector<std::uint8_t> piece = DeflatePiece(line, kScanlinesPerPiece, false);
    for (int n = 0; n < lines / kScanlinesPerPiece; ++n) {
      zlib.insert(zlib.end(), piece.begin(), piece.end());
    }
    const std::vector<std::uint8_t> rest = DeflatePiece(line, lines % kScanlinesPerPiece, false);
    zlib.insert(zlib.end(), rest.begin(), rest.end());
  }
  // An empty last block ends the stream.
  const std::vector<std::uint8_t> end = DeflatePiece({}, 1, true);
  zlib.insert(zlib.end(), end.begin(), end.end());
  Put32(zlib, static_cast<std::uint32_t>(adler));
  constexpr std::size_t kIdatBytes = 1 << 20;
  // Decoders join the data of consecutive IDAT chunks, so the stream may be cut anywhere.
  for (std::size_t at = 0; at < zlib.size(); at += kIdatBytes) {
    Chunk(png, "IDAT", zlib.data() + at, std::min(kIdatBytes, zlib.size() - at));
  }
  Chunk(png, "IEND", nullptr, 0);
  return png;
}

}  // namespace kvq::testing
