// The ROM demo: an ASCII16 MegaROM that shows a ZRT sequence on an MSX2+.
// Bank 0 starts with the start-up block (ROM header, start-up, loader and the
// Z80 player); the frames follow back to back, each as a 2-byte length
// (little-endian) and its ZRT bytes, crossing bank boundaries freely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace kvq::rom {

inline constexpr std::size_t kBankSize = 0x4000;
inline constexpr std::size_t kMaxBanks = 256;  // an 8-bit bank register
inline constexpr std::size_t kMaxRomBytes = kBankSize * kMaxBanks;
inline constexpr std::size_t kMinRomBytes = 2 * kBankSize;
// A frame as long as its 16-bit length says; the player reads it where it
// lies in the ROM (a ZRT frame of its own is at most 41,856 bytes).
inline constexpr std::size_t kMaxFrameBytes = 0xFFFF;

// Offsets in the start-up block of what the ROM is told (kvqboot's params).
inline constexpr std::size_t kFrameCountOffset = 0x10;
inline constexpr std::size_t kFlagsOffset = 0x12;
inline constexpr std::size_t kSchedule50Offset = 0x16;
inline constexpr std::size_t kSchedule60Offset = 0x1E;
inline constexpr std::uint8_t kLoopFlag = 1;

// Frames per second as a fraction, 0 < F <= 60 (the faster field rate).
struct FrameRate {
  std::uint32_t numerator = 25;
  std::uint32_t denominator = 1;
  double value() const { return static_cast<double>(numerator) / denominator; }
};
inline constexpr std::uint32_t kMaxNumerator = 16383;  // keeps the Z80's sums in 16 bits

// "25", "12.5", "29.97" or "30000/1001": a rate the loader can keep (the
// nearest fraction whose numerator fits, for one that does not), or nullopt
// for text that is not such a rate.
std::optional<FrameRate> ParseFrameRate(std::string_view text);

// The loader's schedule for one field rate: frame k is due in blank
// floor((k A + B / 2) / B) after the first, A / B = fields per second / F.
struct Schedule {
  std::uint16_t whole = 0;        // A div B
  std::uint16_t fraction = 0;     // A mod B
  std::uint16_t denominator = 0;  // B
  std::uint16_t half = 0;         // B / 2
};
Schedule ScheduleFor(FrameRate rate, int fields_per_second);

struct RomSettings {
  FrameRate rate;
  bool loop = false;
  std::size_t max_bytes = kMaxRomBytes;
};

struct RomImage {
  std::vector<std::uint8_t> bytes;
  std::size_t frames = 0;        // packed: those that fit, in order
  std::size_t bytes_needed = 0;  // the ROM's size with every frame
};

// The start-up block as assembled.
std::span<const std::uint8_t> StartupBlock();

// The smallest size emulators take for `content` bytes: a power of two, at
// least two banks.
std::size_t RomSizeFor(std::size_t content);

// The ROM with as many whole frames as `settings.max_bytes` holds (at least
// the first), or why it cannot be made.
Result<RomImage> BuildRom(const std::vector<std::vector<std::uint8_t>>& frames,
                          const RomSettings& settings);

}  // namespace kvq::rom
