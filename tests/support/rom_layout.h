// A ROM demo read as its loader reads it, without an emulator: the frame
// count it plays, where the frames begin, and each frame as a 2-byte length
// and its bytes, back to back across bank ends (the frame laid out for the
// player, rom::LaidOutFrame, and the padding to the next frame). For the ROM
// tests and the ROM fuzz harness.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "z80/rom_image.h"

namespace kvq::testing {

struct RomLayout {
  std::size_t frame_count = 0;  // the 16-bit count the loader plays
  std::size_t first = 0;        // where the first frame's length lies
  std::vector<std::span<const std::uint8_t>> frames;
  std::vector<std::size_t> starts;  // where each frame's bytes (after its length) begin
  int frames_crossing_a_bank = 0;
};

inline std::size_t RomWord(std::span<const std::uint8_t> rom, std::size_t at) {
  return std::size_t{rom[at]} | std::size_t{rom[at + 1]} << 8;
}

// The frames as the loader finds them, or nullopt when one would run past
// the ROM's end.
inline std::optional<RomLayout> ReadRomLayout(std::span<const std::uint8_t> rom) {
  if (rom.size() < rom::kMinRomBytes) return std::nullopt;
  RomLayout layout;
  layout.frame_count = RomWord(rom, rom::kFrameCountOffset);
  layout.first =
      rom[rom::kFirstBankOffset] * rom::kBankSize + RomWord(rom, rom::kFirstOffsetOffset);
  std::size_t at = layout.first;
  for (std::size_t k = 0; k < layout.frame_count; ++k) {
    if (at + 2 > rom.size()) return std::nullopt;
    const std::size_t length = RomWord(rom, at);
    if (at + 2 + length > rom.size()) return std::nullopt;
    layout.frames.push_back(rom.subspan(at + 2, length));
    layout.starts.push_back(at + 2);
    layout.frames_crossing_a_bank += at / rom::kBankSize != (at + 1 + length) / rom::kBankSize;
    at += 2 + length;
  }
  return layout;
}

// Whether `held`, a frame's bytes in the ROM from `at` on (after its
// length), is the copy list `list`, then `zrt` as the player reads it there
// (rom::LaidOutFrame), then only padding.
inline bool HoldsLaidOutFrame(std::span<const std::uint8_t> held, std::span<const std::uint8_t> zrt,
                              std::size_t at, std::span<const std::uint8_t> list) {
  if (held.size() < list.size() || !std::equal(list.begin(), list.end(), held.begin()))
    return false;
  held = held.subspan(list.size());
  const std::optional<std::vector<std::uint8_t>> laid =
      rom::LaidOutFrame(zrt, (at + list.size()) % rom::kBankSize);
  return laid && laid->size() <= held.size() &&
         std::equal(laid->begin(), laid->end(), held.begin()) &&
         std::all_of(held.begin() + static_cast<std::ptrdiff_t>(laid->size()), held.end(),
                     [](std::uint8_t b) { return b == rom::kPadding; });
}

// The copy list kvqrom writes for frame k of `frames`.
inline std::vector<std::uint8_t> CopyListOfFrame(
    const std::vector<std::vector<std::uint8_t>>& frames, std::size_t k) {
  if (k < 2) return std::vector<std::uint8_t>(rom::kCopyListMask, 0);
  return rom::CopyList(frames[k - 1], frames[k]);
}

// Whole banks, a power of two of them (as emulators take a MegaROM), no more
// than the bank register reaches, with the cartridge header.
inline bool RomShapeHolds(std::span<const std::uint8_t> rom) {
  const std::size_t banks = rom.size() / rom::kBankSize;
  return rom.size() % rom::kBankSize == 0 && banks >= 2 && (banks & (banks - 1)) == 0 &&
         banks <= rom::kMaxBanks && rom[0] == 'A' && rom[1] == 'B';
}

}  // namespace kvq::testing
