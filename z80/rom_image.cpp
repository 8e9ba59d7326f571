#include "z80/rom_image.h"

#include <charconv>
#include <cmath>
#include <numeric>

#include "kvqboot_bytes.h"

namespace kvq::rom {

namespace {

constexpr int kMaxDecimals = 4;

std::optional<std::uint32_t> ParseNumber(std::string_view text) {
  std::uint32_t value = 0;
  if (text.empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The fraction nearest to n / d whose numerator fits (n / d <= 60 keeps the
// denominator small).
FrameRate Fit(std::uint64_t n, std::uint64_t d) {
  const std::uint64_t g = std::gcd(n, d);
  n /= g;
  d /= g;
  if (n <= kMaxNumerator) return {static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(d)};
  const double value = static_cast<double>(n) / static_cast<double>(d);
  FrameRate best{static_cast<std::uint32_t>(std::lround(value)), 1};
  double best_error = std::fabs(best.value() - value);
  for (std::uint32_t den = 2; den * value <= kMaxNumerator; ++den) {
    const FrameRate candidate{static_cast<std::uint32_t>(std::lround(den * value)), den};
    const double error = std::fabs(candidate.value() - value);
    if (error < best_error) {
      best = candidate;
      best_error = error;
    }
  }
  return best;
}

Error Refused(std::string message) { return Error(ErrorCode::kTooLarge, std::move(message)); }

void PutWord(std::vector<std::uint8_t>& rom, std::size_t offset, std::uint16_t value) {
  rom[offset] = static_cast<std::uint8_t>(value & 0xFF);
  rom[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutSchedule(std::vector<std::uint8_t>& rom, std::size_t offset, const Schedule& s) {
  PutWord(rom, offset, s.whole);
  PutWord(rom, offset + 2, s.fraction);
  PutWord(rom, offset + 4, s.denominator);
  PutWord(rom, offset + 6, s.half);
}

}  // namespace

std::optional<FrameRate> ParseFrameRate(std::string_view text) {
  std::uint64_t numerator = 0, denominator = 1;
  if (const auto slash = text.find('/'); slash != std::string_view::npos) {
    const auto n = ParseNumber(text.substr(0, slash));
    const auto d = ParseNumber(text.substr(slash + 1));
    if (!n || !d || *d == 0) return std::nullopt;
    numerator = *n;
    denominator = *d;
  } else {
    const auto dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view decimals =
        dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    if (dot != std::string_view::npos && (decimals.empty() || decimals.size() > kMaxDecimals))
      return std::nullopt;
    const auto w = ParseNumber(whole);
    const auto f = decimals.empty() ? std::optional<std::uint32_t>(0) : ParseNumber(decimals);
    if (!w || !f || *w > 1000) return std::nullopt;
    for (std::size_t i = 0; i < decimals.size(); ++i) denominator *= 10;
    numerator = *w * denominator + *f;
  }
  if (numerator == 0 || numerator > 60 * denominator) return std::nullopt;
  return Fit(numerator, denominator);
}

Schedule ScheduleFor(FrameRate rate, int fields_per_second) {
  // A / B = fields / F = fields d / n, doubled so that B / 2 rounds.
  const std::uint64_t a = 2ull * static_cast<std::uint64_t>(fields_per_second) * rate.denominator;
  const std::uint64_t b = 2ull * rate.numerator;
  return {static_cast<std::uint16_t>(a / b), static_cast<std::uint16_t>(a % b),
          static_cast<std::uint16_t>(b), static_cast<std::uint16_t>(rate.numerator)};
}

std::span<const std::uint8_t> StartupBlock() { return kKvqBoot; }

std::size_t RomSizeFor(std::size_t content) {
  std::size_t size = kMinRomBytes;
  while (size < content) size *= 2;
  return size;
}

Result<RomImage> BuildRom(const std::vector<std::vector<std::uint8_t>>& frames,
                          const RomSettings& settings) {
  if (frames.empty()) return Error(ErrorCode::kBadInput, "no frames");
  if (frames.size() > 0xFFFF) return Refused("more than 65535 frames");
  std::size_t content = kKvqBoot.size();
  std::size_t limit = kMinRomBytes;  // the largest size allowed that emulators take
  while (limit * 2 <= std::min(settings.max_bytes, kMaxRomBytes)) limit *= 2;
  RomImage image;
  image.bytes.assign(kKvqBoot.begin(), kKvqBoot.end());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto& frame = frames[i];
    if (frame.size() > kMaxFrameBytes)
      return Refused("frame " + std::to_string(i) + " is longer than " +
                     std::to_string(kMaxFrameBytes) + " bytes");
    content += 2 + frame.size();
    if (content > limit || image.frames < i) continue;  // only whole frames, in order
    image.bytes.push_back(static_cast<std::uint8_t>(frame.size() & 0xFF));
    image.bytes.push_back(static_cast<std::uint8_t>(frame.size() >> 8));
    image.bytes.insert(image.bytes.end(), frame.begin(), frame.end());
    ++image.frames;
  }
  image.bytes_needed = RomSizeFor(content);
  if (image.frames == 0) {
    const std::size_t first = RomSizeFor(kKvqBoot.size() + 2 + frames[0].size());
    return Refused("the first frame needs a ROM of " + std::to_string(first / 1024) +
                   " KB, more than the " + std::to_string(limit / 1024) + " KB allowed");
  }
  PutWord(image.bytes, kFrameCountOffset, static_cast<std::uint16_t>(image.frames));
  image.bytes[kFlagsOffset] = settings.loop ? kLoopFlag : 0;
  PutSchedule(image.bytes, kSchedule50Offset, ScheduleFor(settings.rate, 50));
  PutSchedule(image.bytes, kSchedule60Offset, ScheduleFor(settings.rate, 60));
  image.bytes.resize(RomSizeFor(image.bytes.size()), 0xFF);
  return image;
}

}  // namespace kvq::rom
