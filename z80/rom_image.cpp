#include "z80/rom_image.h"

#include "kvqboot_bytes.h"

namespace kvq::rom {

std::span<const std::uint8_t> StartupBlock() { return kKvqBoot; }

namespace {

Error Refused(std::string message) { return Error(ErrorCode::kTooLarge, std::move(message)); }

}  // namespace

Result<std::vector<std::uint8_t>> BuildRom(const std::vector<std::vector<std::uint8_t>>& frames,
                                           int vblanks) {
  if (frames.empty()) return Error(ErrorCode::kBadInput, "no frames");
  if (frames.size() > 0xFFFF) return Refused("more than 65535 frames");
  if (vblanks < 1 || vblanks > 255) {
    return Error(ErrorCode::kBadInput, "blanks per frame must be 1..255");
  }
  std::vector<std::uint8_t> rom(kKvqBoot.begin(), kKvqBoot.end());
  rom[kFrameCountOffset] = static_cast<std::uint8_t>(frames.size() & 0xFF);
  rom[kFrameCountOffset + 1] = static_cast<std::uint8_t>(frames.size() >> 8);
  rom[kVblanksOffset] = static_cast<std::uint8_t>(vblanks);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto& frame = frames[i];
    if (frame.size() > kMaxFrameBytes)
      return Refused("frame " + std::to_string(i) + " is longer than " +
                     std::to_string(kMaxFrameBytes) + " bytes");
    rom.push_back(static_cast<std::uint8_t>(frame.size() & 0xFF));
    rom.push_back(static_cast<std::uint8_t>(frame.size() >> 8));
    rom.insert(rom.end(), frame.begin(), frame.end());
  }
  const std::size_t banks = (rom.size() + kBankSize - 1) / kBankSize;
  if (banks > kMaxBanks)
    return Refused("the frames need " + std::to_string(banks) + " banks of 16 KB, more than " +
                   std::to_string(kMaxBanks));
  rom.resize(banks * kBankSize, 0xFF);
  return rom;
}

}  // namespace kvq::rom
