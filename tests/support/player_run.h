// Runs the Z80 player (kvqplay.bin) on the emulated MSX2+ over sequences made
// by the tool chain, for the player test and the player benchmark.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tests/support/frame_gen.h"
#include "tests/support/msx_machine.h"

namespace kvq::testing {

inline constexpr std::uint16_t kPlayerAddress = 0xC000;
inline constexpr std::uint16_t kPlayerEnd = 0xDFFF;
inline constexpr std::uint16_t kStreamAddress = 0x0100;
inline constexpr std::uint16_t kStreamEnd = 0xBFFF;
inline constexpr std::size_t kPage0Bytes = 256 * 192;

// One frame as the chain made it: the ZRT stream, the decoder's pixel rows
// 0..191 and the number of tiles that were coded (not unchanged).
struct ChainFrame {
  std::vector<std::uint8_t> zrt;
  std::vector<std::uint8_t> pixels;
  int coded_tiles = 0;
};

// Compresses, transcodes and decodes `frames` generated frames in memory.
std::vector<ChainFrame> MakeChainSequence(framegen::Scene scene, int frames, int tolerance);

// The same for a sequence of S12 files (header and pixel rows).
std::vector<ChainFrame> MakeChainSequence(std::span<const std::vector<std::uint8_t>> s12_files,
                                          int tolerance);

// Decodes a sequence of ZRT streams with the PC decoder.
std::vector<ChainFrame> DecodeStreams(const std::vector<std::vector<std::uint8_t>>& streams);

class PlayerHarness {
 public:
  // Loads the player binary at C000h; VRAM starts all zero.
  explicit PlayerHarness(const std::string& binary_path);

  // Puts the stream at 0100h (the rest up to BFFFh zero) and calls decode_frame.
  CallReport PlayFrame(std::span<const std::uint8_t> zrt, bool interrupts_enabled = true);

  std::span<const std::uint8_t> Page0() const {
    return std::span<const std::uint8_t>(machine_->vdp().vram()).first(kPage0Bytes);
  }
  MsxMachine& machine() { return *machine_; }
  std::size_t binary_size() const { return binary_size_; }

 private:
  std::unique_ptr<MsxMachine> machine_;
  std::size_t binary_size_ = 0;
};

}  // namespace kvq::testing
