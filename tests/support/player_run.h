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
inline constexpr std::uint16_t kPlayerEnd = 0xE7FF;
inline constexpr std::uint16_t kStreamAddress = 0x0100;
inline constexpr std::uint16_t kTablesStart = 0xA500;  // the player's, behind the longest frame
inline constexpr std::uint16_t kStreamEnd = kTablesStart - 1;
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

// decode_frame's settings (fixed addresses of the player).
inline constexpr std::uint16_t kDrawBank = 0xC006;
inline constexpr std::uint16_t kRefBank = 0xC007;
inline constexpr std::uint16_t kPrepare = 0xC008;
inline constexpr std::uint16_t kBlanks = 0xC009;
inline constexpr std::uint16_t kInitTables = 0xC00B;  // builds the tables from kTablesStart on
inline constexpr std::uint8_t kPrepareSpans = 0;
inline constexpr std::uint8_t kPrepareClear = 1;
inline constexpr std::uint8_t kPrepareCopy = 2;
inline constexpr std::uint32_t kPageBytes = 0x10000;

class PlayerHarness {
 public:
  // Loads the player binary at C000h and has it build its tables; VRAM
  // starts with a pattern that is not black, which the first frame must clear.
  explicit PlayerHarness(const std::string& binary_path);

  // Puts the stream at 0100h (the rest up to A4FFh zero) and calls
  // decode_frame on the page not shown, as the ROM's loader does: frame 0 of
  // a clip on page 1, then alternately; the first frame clears its page and
  // reads its references there, the second copies every row, the others the
  // spans the player kept.
  CallReport PlayFrame(std::span<const std::uint8_t> zrt, bool interrupts_enabled = true);
  // The next PlayFrame plays a clip's first frame again (as a loop does).
  void RestartClip() { frame_in_clip_ = 0; }

  // The page the last frame was drawn on, and the other one (the frame before).
  std::span<const std::uint8_t> Drawn() const { return Page(drawn_page_); }
  std::span<const std::uint8_t> Shown() const { return Page(1 - drawn_page_); }
  MsxMachine& machine() { return *machine_; }
  std::size_t binary_size() const { return binary_size_; }

 private:
  std::span<const std::uint8_t> Page(int page) const {
    return std::span<const std::uint8_t>(machine_->vdp().vram())
        .subspan(static_cast<std::size_t>(page) * kPageBytes, kPage0Bytes);
  }

  std::unique_ptr<MsxMachine> machine_;
  std::size_t binary_size_ = 0;
  int frame_in_clip_ = 0;
  int drawn_page_ = 0;
};

}  // namespace kvq::testing
