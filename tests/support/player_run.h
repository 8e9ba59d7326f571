// Runs the Z80 player (kvqplay.bin) on the emulated MSX2+ over sequences made
// by the tool chain, for the player test and the player benchmark.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "playercost/player_cost.h"
#include "tests/support/frame_gen.h"
#include "tests/support/msx_machine.h"

namespace kvq::testing {

inline constexpr std::uint16_t kPlayerAddress = 0xC000;
inline constexpr std::uint16_t kPlayerEnd = 0xE7FF;
// The sender's rows, a page each from B200h on, whose operands hold the
// tile being built: with the binary, what decode_frame writes.
inline constexpr std::uint16_t kSenderPages = 0xB200;
// The ROM the frames are read from: each frame laid out as kvqrom lays it
// (rom::LaidOutFrame) from an offset in bank kFirstStreamBank that moves on
// from frame to frame, so that frames cross bank ends at every place (from
// the next bank's start where its first row would not fit there, as kvqrom
// does); the bytes after it are zero, as the decoder reads past a stream's
// end.
inline constexpr std::uint8_t kFirstStreamBank = 1;
inline constexpr std::size_t kRomBanks = 7;  // the longest frame from any offset, and one more
// RAM in slot 0 for pages 0, 2 and 3, the ROM in slot 1 for page 1, as the
// ROM's loader sets them for the player (port A8h: page 3's slot in bits
// 7-6).
inline constexpr int kRamSlot = 0;
inline constexpr int kRomSlot = 1;
inline constexpr std::uint8_t kPlayingSlots = 0b00'00'01'00;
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

// A generated sequence for the player's tests: a kind of content at a tolerance.
struct SequenceCase {
  framegen::Scene scene;
  int tolerance;
};

// Every kind the generator makes, at each of `tolerances`.
std::vector<SequenceCase> AllSequenceCases(std::initializer_list<int> tolerances);

// "moving_tolerance_8": the case as a test's name.
std::string SequenceCaseName(const SequenceCase& c);

// Decodes a sequence of ZRT streams with the PC decoder.
std::vector<ChainFrame> DecodeStreams(const std::vector<std::vector<std::uint8_t>>& streams);

// decode_frame's settings (fixed addresses of the player).
inline constexpr std::uint16_t kDrawBank = 0xC006;
inline constexpr std::uint16_t kRefBank = 0xC007;
inline constexpr std::uint16_t kPrepare = 0xC008;
inline constexpr std::uint16_t kBlanks = 0xC009;
inline constexpr std::uint16_t kInitTables = 0xC00B;  // builds the tables below
// The player's tables built at start lie in 0000h..3FFFh, between the end of
// its binary and E7FFh, in 8000h..BFFFh, in ED00h..EEFFh (between the loader
// and its stack) and in F080h..FDFFh.
inline constexpr std::uint16_t kTablesEnd = 0xFDFF;
inline constexpr std::uint16_t kStreamBank = 0xC00E;
inline constexpr std::uint16_t kSpansAt = 0xC00F;  // the address of the spans
inline constexpr std::size_t kSpansBytes = 48;
inline constexpr std::uint8_t kPrepareSpans = 0;
inline constexpr std::uint8_t kPrepareClear = 1;
inline constexpr std::uint8_t kPrepareCopy = 2;
inline constexpr std::uint32_t kPageBytes = 0x10000;

class PlayerHarness {
 public:
  // Loads the player binary at C000h and has it build its tables; VRAM
  // starts with a pattern that is not black, which the first frame must clear.
  explicit PlayerHarness(const std::string& binary_path);

  // Puts the stream into the ROM (see kFirstStreamBank) and calls
  // decode_frame on the page not shown, as the ROM's loader does: frame 0 of
  // a clip on page 1, then alternately; the first frame clears its page and
  // reads its references there, the second copies every row (unless
  // CopyFirstFrameAcross came between), the others the spans kvqrom gives
  // them (playercost::CopySpans).
  CallReport PlayFrame(std::span<const std::uint8_t> zrt, bool interrupts_enabled = true);
  // What the ROM's loader does at start: both pages cleared (VRAM all 0),
  // so that the first frame of all brings nothing across (PREPARE_SPANS and
  // no spans) instead of clearing its page.
  void ClearPagesAsTheLoaderDoes();
  // The next PlayFrame plays a clip's first frame again (as a loop does).
  void RestartClip() {
    frame_in_clip_ = 0;
    first_frame_across_ = false;
  }
  // What the ROM's loader does after the first frame of all: the page drawn
  // copied whole to the other one, so that the second frame has nothing to
  // bring across (PlayFrame then gives it no spans and PREPARE_SPANS).
  void CopyFirstFrameAcross();

  // The page the last frame was drawn on, and the other one (the frame before).
  std::span<const std::uint8_t> Drawn() const { return Page(drawn_page_); }
  std::span<const std::uint8_t> Shown() const { return Page(1 - drawn_page_); }
  MsxMachine& machine() { return *machine_; }
  std::size_t binary_size() const { return binary_size_; }
  // Where the last frame began (its first segment byte) within its bank,
  // that bank, and the bank the player's window showed at its return.
  std::size_t stream_offset() const { return stream_offset_; }
  std::uint8_t stream_bank_at_call() const { return stream_bank_; }
  std::uint8_t stream_bank_at_return() const;

 private:
  std::span<const std::uint8_t> Page(int page) const {
    return std::span<const std::uint8_t>(machine_->vdp().vram())
        .subspan(static_cast<std::size_t>(page) * kPageBytes, kPage0Bytes);
  }

  std::unique_ptr<MsxMachine> machine_;
  std::size_t binary_size_ = 0;
  int frame_in_clip_ = 0;
  bool first_frame_across_ = false;
  bool pages_cleared_ = false;  // the next first frame finds its page black
  int drawn_page_ = 0;
  std::size_t frames_played_ = 0;
  std::size_t stream_offset_ = 0;
  std::uint8_t stream_bank_ = kFirstStreamBank;
  playercost::Tiles coded_before_;  // the frame before's coded tiles
};

}  // namespace kvq::testing
