// The checks of a frame's input that the command line reports.
#include "run/input_checks.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "format/frame_image.h"
#include "run/messages.h"

namespace kvq {

namespace {

struct Signature {
  std::string_view bytes;
  const char* format;
};

// The pictures most often given by mistake, by their first bytes.
constexpr std::array<Signature, 5> kForeignSignatures{{
    {"\x89PNG\r\n\x1a\n", "PNG"},
    {"\xFF\xD8\xFF", "JPEG"},
    {"GIF87a", "GIF"},
    {"GIF89a", "GIF"},
    {"BM", "BMP"},
}};

bool StartsWith(std::span<const std::uint8_t> data, std::string_view bytes) {
  if (data.size() < bytes.size()) return false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Without the cast, a signature byte such as 0x89 would be negative where char is signed and
    // never equal the data.
    if (data[i] != static_cast<std::uint8_t>(bytes[i])) return false;
  }
  return true;
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t b : bytes) {
    // Room for a space, two hex digits and the terminating null.
    char hex[4];
    std::snprintf(hex, sizeof hex, "%s%02X", text.empty() ? "" : " ", b);
    text += hex;
  }
  return text;
}

}  // namespace

// A foreign signature is reported alone, because the header and size complaints would only repeat
// that the file is another format. Otherwise both checks run and their findings are joined into
// one text.
std::optional<std::string> S12InputProblem(std::span<const std::uint8_t> data,
                                           std::uint64_t file_size) {
  for (const Signature& signature : kForeignSignatures) {
    if (StartsWith(data, signature.bytes)) {
      return Format(Tr("a %s picture, not an S12 image (s12tool import converts pictures)"),
                    signature.format);
    }
  }
  std::string problem;
  const std::span<const std::uint8_t> header = data.first(std::min(data.size(), kS12HeaderSize));
  // The size test catches what the comparison lets through: an empty or cut-off header equals the
  // start of the expected one.
  if (!std::equal(header.begin(), header.end(), kS12Header.begin()) ||
      header.size() < kS12HeaderSize) {
    // The temporary string from HexBytes lives until the end of this statement, so its pointer
    // stays valid during the call.
    problem = Format(Tr("its header is %s, not FE 00 00 FF BF 00 00"),
                     header.empty() ? Tr("missing") : HexBytes(header).c_str());
  }
  // Judged by the file's real size, since the data may hold only the first part of a long file.
  if (file_size != kS12FileSize && file_size != kFrameImageSize) {
    if (!problem.empty()) problem += Tr("; ");  // between two problems
    problem += Format(Tr("%llu bytes, neither %zu nor %zu (192 or 212 rows)"),
                      static_cast<unsigned long long>(file_size), kS12FileSize, kFrameImageSize);
  }
  if (problem.empty()) return std::nullopt;
  return problem;
}

}  // namespace kvq
