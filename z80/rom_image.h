// The ROM demo: an ASCII16 MegaROM that shows a ZRT sequence on an MSX2+.
// Bank 0 starts with the start-up block (ROM header, start-up, loader and the
// Z80 player); the frames follow back to back, each as a 2-byte length
// (little-endian) and its ZRT bytes, crossing bank boundaries freely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/error.h"

namespace kvq::rom {

inline constexpr std::size_t kBankSize = 0x4000;
inline constexpr std::size_t kMaxBanks = 256;                   // an 8-bit bank register
inline constexpr std::size_t kMaxFrameBytes = 0xC000 - 0x0100;  // the player's stream area
inline constexpr int kDefaultVblanks = 2;                       // 25 fps on a 50 Hz machine

// Offsets in the start-up block of what the ROM is told.
inline constexpr std::size_t kFrameCountOffset = 0x10;
inline constexpr std::size_t kVblanksOffset = 0x12;

// The start-up block as assembled.
std::span<const std::uint8_t> StartupBlock();

// The whole ROM (a multiple of 16 KB), or the text of why it cannot be made.
Result<std::vector<std::uint8_t>> BuildRom(const std::vector<std::vector<std::uint8_t>>& frames,
                                           int vblanks);

}  // namespace kvq::rom
