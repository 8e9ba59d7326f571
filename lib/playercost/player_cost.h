// The Z80 player's time on a frame (z80/kvqplay.asm's decode_frame), in
// T-states of an MSX2+ (one wait state on every M1 cycle and on every VDP
// I/O), tile by tile, and each tile's share of the ZRT stream.
//
// The model walks the stream as the player does, through the same branches:
// flag bits and the flag bytes they start, the unchanged tiles (a flag byte
// of eight unchanged tiles within a row is passed over at once), every kind
// of run, the reference reads and the sums against them, the row writes,
// the ends of tile rows and the VDP copy or
// fill of each row that the page shown needs brought across.
//
// Three things the CPU's own work does not decide are bounds: how long the
// player waits for a row's copy to end (the VDP's speed), how often a look
// at the blank finds it changed (when the frame starts within the field) and
// which solid tiles the VDP finds time to copy. `exact` is the count with no
// wait, no change seen and every solid tile sent by the CPU; `bound` adds the
// most the waits and the changes can cost (a solid tile the VDP copies saves
// more than the wait for that copy can take).
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kvq::playercost {

inline constexpr int kTileColumns = 32;
inline constexpr int kTileRows = 24;
inline constexpr int kTiles = kTileColumns * kTileRows;
inline constexpr std::size_t kPageBytes = 256 * 192;

// How the page drawn on is brought up to the frame shown before the tiles
// are decoded (the player's `prepare`).
enum class Prepare : std::uint8_t { kSpans = 0, kClear = 1, kCopy = 2 };

// Tiles by number (row x 32 + column).
using Tiles = std::bitset<kTiles>;

// Per tile row the first and last tile to copy (column x 8), FFh when none:
// the player's spans, which its caller gives it for each frame.
struct RowSpan {
  std::uint8_t first = 0xFF;
  std::uint8_t last = 0xFF;
  bool operator==(const RowSpan&) const = default;
};
using Spans = std::array<RowSpan, kTileRows>;

// Lines of a field on a 50 Hz and a 60 Hz machine, 228 T-states each.
inline constexpr std::uint64_t kLineT = 228;
constexpr std::uint64_t FieldT(int hz) { return (hz == 60 ? 262 : 313) * kLineT; }

struct FrameInput {
  std::span<const std::uint8_t> zrt;
  Prepare prepare = Prepare::kSpans;
  Tiles coded_before;               // the frame before's coded tiles, for kSpans
  bool interrupts_enabled = false;  // at the call
  int hz = 50;                      // for the bound on looks at the blank
  // Where the frame's first segment byte lies in its 16 KB bank of the ROM
  // (BankRows), which decides at which rows the player moves its window on
  // a bank; unknown, `exact` counts no move and `bound` as many as the
  // frame can need.
  std::optional<std::size_t> bank_offset;
};

// Where each tile row's bytes end in a ZRT stream (bytes past its end read
// as zeros, as the decoder reads them).
using RowEnds = std::array<std::size_t, kTileRows>;

struct FrameCost {
  std::uint64_t exact = 0;  // no wait for the VDP, no change of the blank seen, no tile copied
  std::uint64_t bound = 0;  // never below the real count
  std::uint64_t tiles = 0;  // the part of `exact` spent in the tiles
  std::array<std::uint32_t, kTiles> tile_tstates{};  // flag bits to the next tile
  std::array<std::uint16_t, kTiles> tile_bits{};     // flag bits + 8 x code bytes
  std::size_t bytes = 0;                             // the stream's length as read
  int coded_tiles = 0;
  Tiles coded;         // this frame's coded tiles, for the next one's copies
  int bank_moves = 0;  // the window moved on a bank (bank_offset known)
  RowEnds row_ends{};
};

FrameCost CostFrame(const FrameInput& input);

// The spans the page drawn on needs brought across before a frame whose
// coded tiles are `coded` is drawn on it, when it holds the frame before the
// one shown, whose coded tiles are `coded_before`: in each row the first to
// the last tile coded before and not now (a coded tile is drawn whole).
Spans CopySpans(const Tiles& coded_before, const Tiles& coded);

// The player reads a frame through one ROM window, so kvqrom lays frames out
// with no tile row's bytes across a bank end: a segment for each bank the
// frame is read from, each a byte that names the tile row (its ty8, 8 x
// row) before which the window moves on to the next bank, 0 in the last
// segment, then the stream's bytes up to that row; the next segment begins
// the next bank. The rows (1..23) where the window moves on, for a frame
// whose first segment byte lies `bank_offset` bytes into its bank; nullopt
// when the first row does not fit in what is left of that bank (the frame
// then begins in the next one) or a row does not fit in a bank at all.
std::optional<std::vector<int>> BankRows(const RowEnds& row_ends, std::size_t bank_offset);
inline constexpr std::size_t kBankBytes = 16384;

// The ROM loader's (z80/kvqload.asm) work for one frame of `zrt_bytes`
// outside decode_frame, as a bound counted from its instructions: the
// frame's length read through the ROM window, the banks shown, the read
// position moved on, the player's settings, the page switch and the
// schedule's arithmetic. The player reads the frame straight from the ROM;
// nothing is copied. Not the wait for the frame's blank.
std::uint64_t LoaderBound(std::size_t zrt_bytes);

// The loader's copy of the first frame of all to the page shown before it
// shows (kvqload.asm's copy_first_frame, with the display off, so that the
// second frame brings nothing across): the VDP's HMMM of the whole picture at
// the model's 17 T-states a byte (openMSX takes less with the display off),
// its set-up and the last look at CE; a bound.
std::uint64_t FirstFrameCopyBound();

// The restart of a ROM that loops (kvqload.asm's loop_restart, write_record,
// write_runs, the copies and loop_next_due), as a bound counted from its
// instructions: the loop record written twice, once into the page drawn on
// before it shows and once into the other page after, each time its runs of
// `run_tiles[i]` tiles (1,304 T a tile, 1,043 a run, a look at the blank
// before each taken as finding it begun) with the windows moved on past its
// bank ends, while the VDP makes the copies of `copy_rows[i]` tile rows
// (34,816 T a row, each starting at most one run after the one before ends);
// the player's spans emptied, the second frame's place found and its blank
// set. What follows each write, up to the page switch or the player's call,
// is any frame's (LoaderBound); the wait for the restart's blank is not
// counted.
std::uint64_t LoopRestartBound(std::span<const int> run_tiles, std::span<const int> copy_rows);
// One of the two writes, with the restart's own work before it or after it
// (`first` or not): LoopRestartBound is the sum of both.
std::uint64_t LoopWriteBound(std::span<const int> run_tiles, std::span<const int> copy_rows,
                             bool first);

// The fields the second frame of a round needs once the restart's work has
// ended on an `hz` machine: `decode_bound` (its decode, nothing brought
// across) with the loader's work on its `zrt_bytes` and the clock's
// arithmetic, in whole fields rounded up. The loader shows it no earlier than
// that many fields after the blank that follows the restart's work.
int FieldsAfterRestart(std::uint64_t decode_bound, std::size_t zrt_bytes, int hz);

// The loader shows frame k round(k x fields per second / fps) fields after
// the first, so two frames lie at least this many fields apart (at least 1).
int FieldsPerFrame(double fps, int hz);

// decode_frame's time for a frame of `zrt_bytes` at `fps` on an `hz`
// machine: the fields between two frames less the loader's work; 0 when the
// loader alone does not fit.
std::uint64_t DecodeBudget(double fps, int hz, std::size_t zrt_bytes);

// Per-routine costs, as the player's source states them (T-states, the call
// included where a routine is called).
namespace routine {
inline constexpr int kPollBlank = 92;            // poll_blank, no blank begun
inline constexpr int kPollBlankRise = 92 + 149;  // a blank begins
inline constexpr int kPollBlankFall = 92 + 80;   // a blank ends
inline constexpr int kLook = 40;                 // LOOK, no change
inline constexpr int kWaitIteration = 110;       // one more round of begin_row's wait
inline constexpr int kSetR14 = 63;               // call set_r14
inline constexpr int kLoadRef = 2000;            // load_ref: 78 + 64 INIs + 70
// The senders of absolute luma, to the jump to next_tile.
inline constexpr int kSendTile = 3298;
inline constexpr int kSendTileFlatChroma = 3757;
// write_tile, after differential luma: LUTD's page and the look at the chroma
// kind (41 T) instead of LUTA's page (8), and a jump more over flat chroma.
inline constexpr int kWriteTile = kSendTile + 33;
inline constexpr int kWriteTileFlatChroma = kSendTileFlatChroma + 46;
inline constexpr int kWriteFlatTile = 3346;
// write_solid_tile: row 0 by the CPU, then rows 1..7 by the CPU when the
// VDP is busy (its look at CE included), or by the VDP's copy of rows 0..6
// onto rows 1..7 when it is idle. `exact` counts the CPU's way; the VDP's
// is a saving the VDP's state decides, as its waits are.
inline constexpr int kWriteSolidTile = 1806;
inline constexpr int kWriteSolidTileCopy = 822;
// The copy after a solid tile's copy in the same tile row, with no other
// command since: only SX, SY, DX, DY, NY and CMD written again.
inline constexpr int kWriteSolidTileRecopy = 717;
inline constexpr int kDecode2Luma = 8668;  // poll_blank included
inline constexpr int kDecode4Luma = 2006;
inline constexpr int kDecode16Luma = 2302;
inline constexpr int kRunFlatLuma = 2158;
inline constexpr int kAddLumaReference = 3967;  // the sums against a luma reference (no branch)
inline constexpr int kChroma2 = 333;
inline constexpr int kChroma4 = 240;
inline constexpr int kChroma16 = 373;  // column_16code with its set-up and ret
// A differential chroma column's sums against the reference (no branch).
inline constexpr int kChromaAddReference = 1104;
inline constexpr int kStartCommand = 458;  // R#32..R#46 by OTIR, solid_row and the ret
inline constexpr int kRowEnd = 319;        // end_row with begin_row
inline constexpr int kBankLook = 19;       // end_row's look at bank_row (not in the last row)
inline constexpr int kNextBank = 140;      // next_bank with its call, instead of the call's 11
inline constexpr int kSegmentRow = 29;     // decode_frame's read of the first segment's row
inline constexpr int kPrepareNone = 137;   // prepare_row without a command
}  // namespace routine

// The VDP's commands as openMSX takes them in SCREEN 12 (display on, sprites
// off), rounded up: 33,400 and 18,800 T-states for 256 x 8 bytes.
inline constexpr std::uint64_t kHmmmTPerByte = 17;
inline constexpr std::uint64_t kHmmvTPerByte = 10;

}  // namespace kvq::playercost
