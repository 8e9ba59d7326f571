// The ROM demo: an ASCII16 MegaROM that shows a ZRT sequence on an MSX2+.
// Bank 0 starts with the start-up block (ROM header, start-up, loader and the
// Z80 player); the frames follow, each as a 2-byte length (little-endian), its
// copy list (CopyList) and the frame laid out for the player (LaidOutFrame),
// which reads it through one ROM window: no tile row's bytes cross a bank
// end. The length counts the
// bytes up to the next frame's length, the padding that puts the next frame
// in a bank of its own included where its first row would not fit in what is
// left of this one. A ROM that loops carries the loader that restarts from a
// loop record, which follows the last frame (LoopRecord).
#pragma once

#include <array>
#include <bitset>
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
inline constexpr std::uint8_t kPadding = 0xFF;  // where a frame leaves a bank's end unused

// Offsets in the start-up block of what the ROM is told (kvqboot's params).
inline constexpr std::size_t kFrameCountOffset = 0x10;
inline constexpr std::size_t kFlagsOffset = 0x12;
inline constexpr std::size_t kFirstBankOffset = 0x13;    // the bank the first frame's length is in
inline constexpr std::size_t kFirstOffsetOffset = 0x14;  // and where in it (2 bytes)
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
// The loader counts blanks in 16 bits and compares them by sign, so a frame
// lasts at most this many fields: the lowest rate is 60 / 30000 = 0.002 fps.
inline constexpr std::uint32_t kMaxFieldsPerFrame = 30000;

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

// A frame's picture as the decoder gives it and a VRAM page holds it: 192
// rows of 256 bytes, tile (tx, ty) at rows 8 ty.., bytes 8 tx...
inline constexpr std::size_t kPictureBytes = 256 * 192;
inline constexpr std::size_t kTilesX = 32;
inline constexpr std::size_t kTilesY = 24;
using TileSet = std::bitset<kTilesX * kTilesY>;  // tile ty * 32 + tx

// The tiles in which two pictures differ.
TileSet TilesUnlike(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// What a looping ROM restarts from: the first frame's picture and, for every
// frame in order, the tiles where its picture differs from the first's.
struct LoopPictures {
  std::vector<std::uint8_t> first;
  std::vector<TileSet> unlike_first;
  void Add(std::span<const std::uint8_t> picture);  // the next frame's
};

// The loop record of a ROM of the first `frames` frames, as the loader's
// restart reads it: the fields the second frame needs once the restart's
// work has ended on a 50 and a 60 Hz machine (`fields`, RestartFields); the
// tile rows the VDP copies from the first frame's rows 0..15, which the
// loader keeps in the VRAM below the two pages (KeptRowY): a count and per
// copy SY (2 bytes), DY in the page and NY; then the first frame's tiles
// where the last frame or the one before differs from it in the other rows,
// in runs of at most kMaxRunTiles tiles of a tile row: A7..0 and A13..8 +
// 40h of the run's first line, its 16 KB bank in the page, its bytes a line,
// then its 8 lines; after the last run kRunEnd. The loader writes it into
// both pages (one holds the last frame, the other the one before), so the
// second frame brings nothing across. The rows copied are those that let the
// CPU's runs and the VDP's copies, made at once, end soonest.
inline constexpr std::size_t kLoopFieldsBytes = 2;
inline constexpr std::size_t kCopyBytes = 4;
inline constexpr std::size_t kRunHeaderBytes = 4;
inline constexpr std::size_t kMaxRunTiles = 8;
inline constexpr std::size_t kKeptRows = 16;
inline constexpr std::uint8_t kRunEnd = 0xFF;
using RestartFieldCounts = std::array<std::uint8_t, 2>;  // at 50 Hz, at 60 Hz
std::vector<std::uint8_t> LoopRecord(const LoopPictures& pictures, std::size_t frames,
                                     RestartFieldCounts fields = {});
// The fields the second frame (`zrt`, its first byte at `bank_offset` in its
// ROM bank) needs after the restart, on a 50 and a 60 Hz machine: a bound of
// its decode with the first frame shown and nothing to bring across, and of
// the loader's work on it, rounded up (at most 255).
RestartFieldCounts RestartFields(std::span<const std::uint8_t> zrt, std::size_t bank_offset);
// The tiles of each run the loop record of `frames` frames writes, and the
// rows it has the VDP copy.
std::vector<int> LoopRuns(const LoopPictures& pictures, std::size_t frames);
struct RowCopy {
  std::size_t first = 0;  // tile row
  std::size_t rows = 0;
  bool operator==(const RowCopy&) const = default;
};
std::vector<RowCopy> LoopCopies(const LoopPictures& pictures, std::size_t frames);
// Where the loader keeps the first frame's tile row `row` (0..15): its first
// line's Y in the VRAM below the pages (192.. page 0's, 448.. page 1's).
std::size_t KeptRowY(std::size_t row);

struct RomSettings {
  FrameRate rate;
  bool loop = false;
  std::size_t max_bytes = kMaxRomBytes;
};

struct RomImage {
  std::vector<std::uint8_t> bytes;
  std::size_t frames = 0;        // packed: those that fit, in order
  std::size_t bytes_needed = 0;  // the ROM's size with every frame (and its loop record)
};

// What the loader gives the player to bring across before it draws a frame
// (the spans of playercost::CopySpans): the page drawn on holds the frame
// before the one shown, `before`, so in each tile row the first to the last
// tile `before` codes and `zrt` does not. For each group of 8 tile rows a
// byte of a bit each row (the group's first in bit 7), then for each row
// with its bit set its first and last tile's column x 8. A clip's first two
// frames have the empty list, kCopyListMask zeros: the first clears its
// page, the second finds the first on both pages.
inline constexpr std::size_t kCopyListMask = 3;
std::vector<std::uint8_t> CopyList(std::span<const std::uint8_t> before,
                                   std::span<const std::uint8_t> zrt);
// How long the copy list at `list` is, from its mask.
std::size_t CopyListSize(std::span<const std::uint8_t> list);

// A frame as the ROM holds it from its first segment byte on, that byte
// `bank_offset` bytes into its bank: a segment per bank it is read from (a
// byte that names the tile row's ty8 before which the player moves its
// window on a bank, 0 in the last, then the stream's bytes up to that row;
// playercost::BankRows), each but the last padded with kPadding to its
// bank's end, then the stream's bytes after its last tile, which the player
// does not read. The tiles are taken to end within the stream (kvqrom checks
// that they do). nullopt when the first row does not fit in what is left of
// the bank, or a row in no bank.
std::optional<std::vector<std::uint8_t>> LaidOutFrame(std::span<const std::uint8_t> zrt,
                                                      std::size_t bank_offset);

// The start-up block as assembled, with the loader of a looping ROM or the
// plain one.
std::span<const std::uint8_t> StartupBlock(bool loop = false);

// The smallest size emulators take for `content` bytes: a power of two, at
// least two banks.
std::size_t RomSizeFor(std::size_t content);

// The ROM with as many whole frames as `settings.max_bytes` holds (at least
// the first) and, when it loops, the loop record of those frames, made from
// `pictures` (which a looping ROM needs for every frame); or why it cannot be
// made.
Result<RomImage> BuildRom(const std::vector<std::vector<std::uint8_t>>& frames,
                          const RomSettings& settings, const LoopPictures* pictures = nullptr);

}  // namespace kvq::rom
