#include "playercost/player_cost.h"

#include <algorithm>
#include <cmath>

#include "format/byte_tables.h"
#include "format/quantizers.h"
#include "format/zrt_format.h"

namespace kvq::playercost {

namespace {

// Instructions the player uses, in T-states on an MSX2+: the Z80's count,
// one wait state per M1 cycle (two for CB, DD, ED and FD instructions) and
// one per VDP I/O.
namespace op {
constexpr int kLdRR = 5;   // ld r,r'; also inc r, add a,r and the other one-byte ops
constexpr int kLdRN = 8;   // ld r,n; also and n, cp n, add a,n and ld r,(hl)
constexpr int kInc16 = 7;  // inc hl
constexpr int kCbOp = 10;  // sla r, rl r, srl r
constexpr int kJp = 11;    // jp nn, jp cc,nn
constexpr int kJrTaken = 13;
constexpr int kJrNot = 8;
constexpr int kCall = 18;
constexpr int kCallNot = 11;
constexpr int kRet = 11;
constexpr int kRetCcTaken = 12;
constexpr int kRetCcNot = 6;
}  // namespace op

using namespace routine;

// Fixed parts of the player's routines, summed from their instructions.
// FLAG: sla d, jp nz (21); with a new flag byte ld d,(hl), inc hl, rl d more.
constexpr int kFlag = op::kCbOp + op::kJp;
constexpr int kFlagNewByte = kFlag + op::kLdRN + op::kInc16 + op::kCbOp;

struct Reader {
  std::span<const std::uint8_t> stream;
  std::size_t position = 0;
  std::uint8_t byte = 0;
  int left = 0;
  std::uint64_t t = 0;  // T-states of the tile being read
  std::uint64_t flag_bits = 0;
  std::uint64_t code_bytes = 0;

  std::uint8_t At(std::size_t i) const { return i < stream.size() ? stream[i] : 0; }
  // One flag bit; `fresh` when it started a new flag byte.
  int Bit(bool& fresh) {
    fresh = left == 0;
    if (fresh) {
      byte = At(position++);
      left = 8;
    }
    --left;
    ++flag_bits;
    return (byte >> left) & 1;
  }
  int Flag() {
    bool fresh = false;
    const int bit = Bit(fresh);
    t += fresh ? kFlagNewByte : kFlag;
    return bit;
  }
  // BITS n: n x (FLAG, rla).
  int Bits(int n) {
    int value = 0;
    for (int i = 0; i < n; ++i) {
      value = value * 2 + Flag();
      t += op::kLdRR;
    }
    return value;
  }
  // FIELD n: xor a, BITS n.
  int Field(int n) {
    t += op::kLdRR;
    return Bits(n);
  }
  // JP_FLAG_1 (a 1 jumps, through its stub when the byte is empty): 21 for
  // a 0, 32 for a 1, 79 and 68 with a new flag byte (back, target).
  int JpFlag1() {
    bool fresh = false;
    const int bit = Bit(fresh);
    t += fresh ? (bit ? 68 : 79) : (bit ? 32 : 21);
    return bit;
  }
  // n flag bits, first bit highest, the caller costing them.
  int Raw(int n) {
    int value = 0;
    bool fresh = false;
    for (int i = 0; i < n; ++i) value = value * 2 + Bit(fresh);
    return value;
  }
  std::span<const std::uint8_t> Codes(int count) {
    const std::size_t first = position;
    position += static_cast<std::size_t>(count);
    code_bytes += static_cast<std::uint64_t>(count);
    if (first >= stream.size()) return {};
    return stream.subspan(
        first, std::min<std::size_t>(static_cast<std::size_t>(count), stream.size() - first));
  }
};

// A run as far as the player's time depends on it: flat or coded, and by
// which quantizer.
struct Run {
  bool flat = true;
  QuantizerKind kind = QuantizerKind::k16Code;
};

// The selector, the StartState's flag bits and the code bytes of a run whose
// flat flag was 0 (chroma_run_coded, read_run_coded), as far as they are
// the same in chroma and luma: the reads are costed here, the rest by the
// caller from `kind`.
void ReadCodedRun(Reader& r, int slots, Run& run) {
  run.flat = false;
  if (r.Flag() == 0) {
    r.t += op::kJp;
    run.kind = QuantizerKind::k4Code;
    r.Field(2);
    r.Codes(zrt::CodeBytes(k4CodeQuantizer, slots));
    return;
  }
  r.t += op::kJp;
  if (r.Flag() == 1) {
    r.t += op::kJp;
    run.kind = QuantizerKind::k16Code;
    r.Codes(zrt::CodeBytes(k16CodeQuantizer, slots));
    return;
  }
  r.t += op::kJp;
  run.kind = QuantizerKind::k2Code;
  r.Field(4);
  r.Codes(zrt::CodeBytes(k2CodeQuantizer, slots));
}

// chroma_run_coded after the flat flag: the code bytes' set-up and the
// column's decoder.
int ChromaCodedTail(QuantizerKind kind) {
  switch (kind) {
    case QuantizerKind::k2Code:
      return 127 + kChroma2;
    case QuantizerKind::k4Code:
      return 166 + kChroma4;  // chroma_4code: the code bytes and the StartState's page
    case QuantizerKind::k16Code:
      break;
  }
  return kChroma16;  // column_16code
}

// run_4code after FIELD 2 and its two add a,a, and run_16code: the code
// bytes' place and the StartState's page, the start byte from A' (ex
// af,af'), the jump to the decoder.
constexpr int kRun4CodeBits = 105;
constexpr int kRun16Code = 87;

// read_run_coded after the selector: the StartState's bits are in the
// reader; CODES (149), run_4code's or run_16code's set-up and the decoder.
int LumaCodedTail(QuantizerKind kind) {
  switch (kind) {
    case QuantizerKind::k2Code:
      return 5 + 14 + 149 + kDecode2Luma;
    case QuantizerKind::k4Code:
      return 10 + kRun4CodeBits + kDecode4Luma;
    case QuantizerKind::k16Code:
      break;
  }
  return kRun16Code + kDecode16Luma;
}

// A chroma column's run after its flat flag (ReadCodedRun read), from
// chroma_run_coded's reads to the decoder's ret.
void ChromaCoded(Reader& r, Run& run) {
  ReadCodedRun(r, zrt::kChromaSlots, run);
  r.t += static_cast<std::uint64_t>(ChromaCodedTail(run.kind));
}

// chroma_kind: how the tile's chroma was decoded, which decides its sender.
enum class ChromaKind { kAbsolute, kFlat, kDifferential };

// The rotations ROTATE makes for `amount` places, the shorter way round.
constexpr int Rotations(int amount) {
  const int places = amount & 7;
  return places <= 4 ? places : 8 - places;
}

// The absolute chroma columns' reads at known places in the flag byte: the
// code for each place costs what its place decides. FLAG_AT: bit n,d (and
// a new flag byte first).
int FlagAt(Reader& r) {
  r.t += r.left == 0 ? 15 + 10 : 10;
  return r.Raw(1);
}

// FIELD_AT n, shift: a rotation and a mask within the byte; across into the
// next one, the two bytes' parts put together, then rotated and masked.
// `masked` false: FIELD_BITS_AT, the field's place without the mask.
int FieldAt(Reader& r, int n, int shift, bool masked = true) {
  int left = r.left;
  if (left == 0) {
    r.t += 15;
    left = 8;
  }
  if (n <= left) {
    r.t += static_cast<std::uint64_t>(5 + 5 * Rotations(left - n - shift));
  } else {
    r.t += static_cast<std::uint64_t>(38 + 5 * Rotations(left - n - shift));
  }
  if (masked) r.t += 8;
  return r.Raw(n);
}

// CHROMA_START_AT: an absolute chroma column's start field shifted into
// place within the byte, or its seven bits with the flat flag merged across
// and rotated, then sra a.
int ChromaStartAt(Reader& r) {
  int left = r.left;
  if (left == 0) {
    r.t += 15;
    left = 8;
  }
  r.t += static_cast<std::uint64_t>(left >= 6 ? 5 + 5 * (8 - left) : 38 + 5 * Rotations(left));
  r.t += 10;  // sra a
  return r.Raw(6);
}

// chroma_absolute's look-up of the column code for the flag byte's place and
// the jumps to it.
constexpr int kChromaEntry = 83;
// A flat column: its mask bit, row 0 stored (after jr nz taken); where the
// flag is bit 0 of A: rrca, jr c taken, rl c, rlca and the store.
constexpr int kChromaFlatColumn = 13 + 51;
constexpr int kChromaFlatInA = 5 + 13 + 10 + 5 + 36;
// column_4code and column_2code, which run on into their decoders.
constexpr int kColumn4Code = 92;
constexpr int kColumn2Code = 78;

// CHROMA_END k: D' back to the flag byte shifted left with its 1 behind.
int ChromaEnd(int left) {
  if (left == 0) return 8;
  return 5 + (left <= 3 ? 5 * Rotations(left) + 8 : 5 * (8 - left)) + 8 + 5;
}

// How LUMA_HEADER left the luma after absolute chroma.
enum class LumaWay { kDifferential, kFlat, kDecoded, kTwoCode };

// LUMA_HEADER after the last column: the luma's mode flag and, for absolute
// luma, its start field, flat flag, selector and 4-code StartState bits at
// their known places, a 4- or 16-code run decoded from there, then
// CHROMA_END and its jump to the columns' end for that way.
LumaWay LumaHeader(Reader& r) {
  LumaWay way = LumaWay::kDifferential;
  if (FlagAt(r) == 1) {
    r.t += op::kJrTaken;
  } else {
    r.t += op::kJrNot;
    FieldAt(r, 5, 1);
    r.t += 8 + 14 + 5;  // or 80h, sample 0's operand, ex af,af'
    if (FlagAt(r) == 1) {
      r.t += op::kJrTaken;
      way = LumaWay::kFlat;
    } else {
      r.t += op::kJrNot;
      way = LumaWay::kDecoded;
      // call, the decoder's ret and exx
      constexpr int kAround = op::kCall + 5;
      if (FlagAt(r) == 0) {
        r.t += op::kJrTaken;
        FieldAt(r, 2, 2);
        r.Codes(zrt::CodeBytes(k4CodeQuantizer, zrt::kLumaSlots));
        r.t += static_cast<std::uint64_t>(kAround + kRun4CodeBits + kDecode4Luma);
      } else {
        r.t += op::kJrNot;
        if (FlagAt(r) == 1) {
          r.t += op::kJrNot;
          r.Codes(zrt::CodeBytes(k16CodeQuantizer, zrt::kLumaSlots));
          r.t += static_cast<std::uint64_t>(kAround + kRun16Code + kDecode16Luma);
        } else {
          r.t += op::kJrTaken;
          way = LumaWay::kTwoCode;
        }
      }
    }
  }
  r.t += static_cast<std::uint64_t>(ChromaEnd(r.left) + op::kJp);
  return way;
}

// Four absolute chroma columns from chroma_absolute to the jump to luma,
// the luma's header read after them (`luma_differential`).
ChromaKind AbsoluteChroma(Reader& r, LumaWay& luma) {
  r.t += kChromaEntry;
  int flat_columns = 0;
  std::array<bool, 4> flat{};
  for (int column = 0; column < 4; ++column) {
    // a flat column's code runs on into the next place's, but the one for 7
    const bool at_7 = r.left == 7;
    // the flat flag is bit 0 of A but in the copy for 6, where it begins a flag byte
    const bool flag_in_a = r.left != 6;
    ChromaStartAt(r);
    const bool last = column == 3;
    // jp z to the end after the last column, else on to the next column's code
    const int next = op::kJp + (last ? 0 : op::kJp);
    if ((flag_in_a ? r.Raw(1) : FlagAt(r)) == 1) {
      const int flat_next = op::kJp + (last || !at_7 ? 0 : op::kJp);
      r.t +=
          static_cast<std::uint64_t>((flag_in_a ? kChromaFlatInA : kChromaFlatColumn) + flat_next);
      flat[static_cast<std::size_t>(column)] = true;
      ++flat_columns;
      continue;
    }
    // rrca, jr c, rl c, rlca; or jr nz, sla c; then ex af,af'
    r.t += (flag_in_a ? 5 + op::kJrNot + op::kCbOp + 5 : op::kJrNot + op::kCbOp) + 5;
    // call, the decoder's ret and exx
    const int after = op::kCall + 5 + next;
    if (FlagAt(r) == 0) {
      r.t += op::kJrTaken;
      FieldAt(r, 2, 2, false);
      r.Codes(zrt::CodeBytes(k4CodeQuantizer, zrt::kChromaSlots));
      r.t += static_cast<std::uint64_t>(kColumn4Code + kChroma4 + after);
      continue;
    }
    r.t += op::kJrNot;
    if (FlagAt(r) == 1) {
      r.t += op::kJrNot;
      r.Codes(zrt::CodeBytes(k16CodeQuantizer, zrt::kChromaSlots));
      // inline (COLUMN16_BODY and the copy's own ld sp,nn): no call, no ret
      r.t += static_cast<std::uint64_t>(kChroma16 - op::kRet + after - op::kCall);
      continue;
    }
    r.t += op::kJrTaken;
    FieldAt(r, 4, 4);
    r.Codes(zrt::CodeBytes(k2CodeQuantizer, zrt::kChromaSlots));
    r.t += static_cast<std::uint64_t>(kColumn2Code + kChroma2 + after);
  }
  luma = LumaHeader(r);
  const bool luma_differential = luma == LumaWay::kDifferential;
  // the columns' end (chroma_columns_differential sets chroma_kind):
  // ld a,c, cp 0Fh, jr z
  if (luma_differential) r.t += 5 + 14;
  if (luma == LumaWay::kDecoded) {  // none flat asked first: or a, jp z,luma, cp 0Fh, jr z
    r.t += 5 + 5 + op::kJp;
    if (flat_columns == 0) return ChromaKind::kAbsolute;
    r.t += 8;
    if (flat_columns == 4) {
      r.t += op::kJrTaken + op::kJp;
      return ChromaKind::kFlat;
    }
    r.t += op::kJrNot;
  } else if (flat_columns == 4) {
    r.t += 5 + 8 + op::kJrTaken + (luma_differential ? 8 + 14 : 0) + op::kJp;
    return ChromaKind::kFlat;
  } else {
    r.t += 5 + 8 + op::kJrNot + 5 + op::kJp;  // or a, jp z,luma
    if (flat_columns == 0) return ChromaKind::kAbsolute;
  }
  r.t += 5 + 5 + 5 + op::kJp;  // exx, ld c,a, exx, jp luma
  for (int column = 0; column < 4; ++column) {
    // bit n,c, jr z; a flat column's rows 1..7 stored from its row 0
    r.t +=
        flat[static_cast<std::size_t>(column)] ? 10 + op::kJrNot + 14 + 7 * 14 : 10 + op::kJrTaken;
  }
  return ChromaKind::kAbsolute;
}

// A coded tile after its unchanged flag and coded_tile's head, to the jump
// to next_tile.
std::uint64_t CodedTile(Reader& r) {
  ChromaKind kind = ChromaKind::kAbsolute;
  bool luma_differential = false;
  LumaWay way = LumaWay::kDifferential;
  if (r.JpFlag1() == 1) {
    kind = ChromaKind::kDifferential;
    r.t += 61 + kLoadRef;
    for (int column = 0; column < 4; ++column) {
      r.Field(7);
      r.t += 5 + op::kCall + 5;  // add a,a, call chroma_run, ex af,af'
      if (r.Flag() == 1) {
        r.t += op::kJp + 146;  // chroma_flat
      } else {
        r.t += op::kJp;
        Run run;
        ChromaCoded(r, run);
      }
      r.t += static_cast<std::uint64_t>(op::kCall + kChromaAddReference + 16);  // exx, jp nz
    }
  } else {
    kind = AbsoluteChroma(r, way);
    luma_differential = way == LumaWay::kDifferential;
    const bool flat_chroma = kind == ChromaKind::kFlat;
    switch (way) {
      case LumaWay::kFlat:  // FLAT_LUMA
        return 31 + op::kJp + (flat_chroma ? kWriteSolidTile : kWriteFlatTile);
      case LumaWay::kDecoded:  // exx, jp to the sender
        return 5 + op::kJp + (flat_chroma ? kSendTileFlatChroma : kSendTile);
      case LumaWay::kTwoCode: {  // call run_2code, the jump to the sender
        r.t += op::kCall;
        r.Field(4);
        r.Codes(zrt::CodeBytes(k2CodeQuantizer, zrt::kLumaSlots));
        r.t += static_cast<std::uint64_t>(LumaCodedTail(QuantizerKind::k2Code) + op::kJp);
        return flat_chroma ? kSendTileFlatChroma : kSendTile;
      }
      case LumaWay::kDifferential:
        break;
    }
  }
  if (kind == ChromaKind::kDifferential) {
    // luma: a look at the blank, the mode flag and the start field bit by bit
    r.t += kLook;
    luma_differential = r.JpFlag1() == 1;
    if (!luma_differential) {
      r.t += op::kLdRN + 5 + op::kJrTaken;  // ld a,2, add a,a, jr luma_absolute
      r.Bits(5);
    }
  }
  if (!luma_differential) {  // luma_absolute after differential chroma: ld c,a
    r.t += 5;
    if (r.JpFlag1() == 1) {  // a flat run
      r.t += 31 + op::kJp;
      return kWriteFlatTile;
    }
    Run run;
    r.t += 14 + 5 + op::kCall;  // sample 0's operand stored, ex af,af'
    ReadCodedRun(r, zrt::kLumaSlots, run);
    r.t += static_cast<std::uint64_t>(LumaCodedTail(run.kind) + op::kJp);
    return kSendTile;
  } else {  // luma_differential
    r.t += 22;
    r.t += kind == ChromaKind::kDifferential ? 13 : 8 + 5 + op::kCall + kLoadRef + 5;
    r.Field(6);
    // add a,a, add a,64, call read_run, sample 0's operand stored, ex af,af'
    r.t += 5 + 8 + op::kCall + 14 + 5;
    if (r.Flag() == 1) {
      r.t += op::kJp + kRunFlatLuma;
    } else {
      r.t += op::kJp;
      Run run;
      ReadCodedRun(r, zrt::kLumaSlots, run);
      r.t += static_cast<std::uint64_t>(LumaCodedTail(run.kind));
    }
    // poll_blank, call add_luma_reference, the look at the blank, jp write_tile
    r.t += static_cast<std::uint64_t>(kPollBlank + op::kCall + kAddLumaReference + kLook + op::kJp);
  }
  return kind == ChromaKind::kFlat ? kWriteTileFlatChroma : kWriteTile;
}

// prepare_row for tile row `row` of `spans`; sets the command's VDP time in
// `vdp`.
std::uint64_t PrepareRow(const FrameInput& in, const Spans& spans, int row, std::uint64_t& vdp) {
  std::uint64_t t = 75;
  constexpr std::uint64_t kRowBytes = 256 * 8;
  if (in.prepare == Prepare::kSpans) {
    const RowSpan& span = spans[static_cast<std::size_t>(row)];
    t += 8 + 42;
    if (span.first == 0xFF) return t + op::kRetCcTaken;
    const std::uint64_t width = static_cast<std::uint64_t>(span.last) - span.first + 8;
    vdp = width * 8 * kHmmmTPerByte;
    return t + op::kRetCcNot + 121 + kStartCommand;
  }
  t += 13 + 92;
  if (in.prepare == Prepare::kCopy) {
    vdp = kRowBytes * kHmmmTPerByte;
    return t + 13 + kStartCommand;
  }
  vdp = kRowBytes * kHmmvTPerByte;
  return t + 16 + kStartCommand;
}

// begin_row's one round (the row's command done) for the row at `ty8`,
// which starts the next row's command (its prepare_row counted apart).
std::uint64_t BeginRow(int row) {
  std::uint64_t t = kPollBlank + 5 + op::kJrNot + 22;
  if (row == kTileRows - 1) return t + 32;
  return t + 65;
}

static_assert(44 + op::kJrNot + kBankLook + 43 + op::kJrTaken + kPollBlank + 5 + op::kJrNot + 22 +
                      65 ==
                  kRowEnd,
              "end_row and begin_row as the player's source states them");
static_assert(75 + 8 + 42 + op::kRetCcTaken == kPrepareNone);

std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// The most moves BankRows gives for a frame anywhere in a bank: every segment
// but the first and the last holds at least a bank less its longest row
// (the row that did not fit after it).
std::uint64_t MostBankMoves(const RowEnds& row_ends) {
  std::size_t longest = row_ends[0];
  for (std::size_t row = 1; row < row_ends.size(); ++row)
    longest = std::max(longest, row_ends[row] - row_ends[row - 1]);
  if (longest >= kBankBytes) return 0;  // not laid out at all
  return 1 + row_ends.back() / (kBankBytes - longest);
}

// end_row and begin_row of the next one, whose look at the blank is the
// row's; after the last row begin_row only looks and waits for the VDP's
// last command, a solid tile's copy (jr z,begin_row).
std::uint64_t EndRow(int row) {
  std::uint64_t t = 44;
  if (row == kTileRows - 1) return t + op::kJrTaken + BeginRow(row);
  const bool new_bank = (row + 1) % 8 == 0;  // a new 16 KB bank of VRAM
  t += op::kJrNot + kBankLook + 43 + (new_bank ? 165 : op::kJrTaken);
  return t + BeginRow(row + 1);
}

// The most the waits for the rows' commands and the looks that see the
// blank change can add to `exact`.
std::uint64_t Bound(const FrameInput& in, std::uint64_t exact,
                    const std::array<std::uint64_t, kTileRows>& vdp) {
  std::uint64_t waits = 0;
  for (const std::uint64_t command : vdp)
    if (command > 0) waits += (CeilDiv(command, kWaitIteration) + 1) * kWaitIteration;
  std::uint64_t total = exact + waits;
  for (int i = 0; i < 4; ++i) {  // a change of the blank lengthens the frame a little
    const std::uint64_t edges = total / FieldT(in.hz) + 1;
    total = exact + waits + edges * (kPollBlankRise - kPollBlank + kPollBlankFall - kPollBlank);
  }
  return total;
}

}  // namespace

FrameCost CostFrame(const FrameInput& in) {
  FrameCost cost;
  Reader r{in.zrt};
  // The jump at C000h and decode_frame up to the first tile: the settings, R#14, the Y offsets,
  // row 0's command and begin_row, which starts row 1's (each row's command
  // counted once the frame's tiles are known, below).
  std::uint64_t t = op::kJp + 411 + 7 * 22 + 19 + 159 + kSegmentRow + BeginRow(0);  // from C000h
  for (int row = 0; row < kTileRows; ++row) {
    int e = 0;  // tile column x 8, as the player's E'
    bool row_ended = false;
    bool at_tile_flags = false;  // a byte was passed over: tile_flags again
    while (!row_ended) {
      const auto tile = static_cast<std::size_t>(row * kTileColumns + e / 8);
      r.t = 0;
      r.flag_bits = 0;
      r.code_bytes = 0;
      bool coded = false;
      bool skipped = false;
      if (r.left > 0) {  // tile_loop
        --r.left;
        ++r.flag_bits;
        coded = ((r.byte >> r.left) & 1) == 0;
        r.t += coded ? 21 : 32;
      } else {
        if (!at_tile_flags) r.t += 32;  // to tile_flags
        at_tile_flags = false;
        const std::uint8_t next = r.At(r.position);
        if (next == 0xFF && e <= 192) {  // eight unchanged tiles at once
          ++r.position;
          r.flag_bits += 8;
          skipped = true;
          r.t += 62;
          e += 64;
          if (e == 256) {
            r.t += op::kJrNot + 8 + op::kJp;  // ld d,80h; jp row_done
            row_ended = true;
          } else {
            r.t += op::kJrTaken;
            at_tile_flags = true;
          }
        } else {
          r.t += (next == 0xFF ? 47 : 26) + 30 + op::kJp;
          r.byte = next;
          ++r.position;
          r.left = 7;
          ++r.flag_bits;
          coded = ((next >> 7) & 1) == 0;
          if (!coded) r.t += op::kJp;  // jp next_tile
        }
      }
      if (!skipped) {
        if (coded) {
          // coded_tile's head: the look, then DE' = the chroma operands
          r.t += kLook + 21;
          r.t += CodedTile(r);
          cost.coded.set(tile);
          ++cost.coded_tiles;
        }
        e += 8;
        r.t += 18 + (e == 256 ? op::kJrNot : op::kJrTaken);  // next_tile
        row_ended = e == 256;
      }
      cost.tile_tstates[tile] += static_cast<std::uint32_t>(r.t);
      cost.tile_bits[tile] += static_cast<std::uint16_t>(r.flag_bits + 8 * r.code_bytes);
      cost.tiles += r.t;
      // The flag bits of a byte passed over belong to its eight tiles.
      if (skipped) {
        cost.tile_bits[tile] = 1;
        for (std::size_t k = 1; k < 8; ++k) cost.tile_bits[tile + k] = 1;
      }
    }
    cost.row_ends[static_cast<std::size_t>(row)] = r.position;
    // row_done: exx, call end_row, exx, jr nz
    t += 5 + op::kCall + 5 + (row == kTileRows - 1 ? op::kJrNot : op::kJrTaken);
    t += EndRow(row);
  }
  // Each row's command, started a row ahead.
  const Spans spans = CopySpans(in.coded_before, cost.coded);
  std::array<std::uint64_t, kTileRows> vdp{};  // each row's command time
  for (int row = 0; row < kTileRows; ++row)
    t += PrepareRow(in, spans, row, vdp[static_cast<std::size_t>(row)]);
  // pop iy, pop af, ret po (or ei, ret)
  t += 16 + 11 + (in.interrupts_enabled ? op::kRetCcNot + 5 + op::kRet : op::kRetCcTaken);
  const std::optional<std::vector<int>> moves =
      in.bank_offset ? BankRows(cost.row_ends, *in.bank_offset) : std::nullopt;
  if (moves) cost.bank_moves = static_cast<int>(moves->size());
  t += static_cast<std::uint64_t>(cost.bank_moves) * (kNextBank - op::kCallNot);
  cost.exact = t + cost.tiles;
  cost.bytes = r.position;
  cost.bound = Bound(in, cost.exact, vdp);
  if (!moves) cost.bound += MostBankMoves(cost.row_ends) * (kNextBank - op::kCallNot);
  return cost;
}

Spans CopySpans(const Tiles& coded_before, const Tiles& coded) {
  Spans spans;
  for (int row = 0; row < kTileRows; ++row) {
    RowSpan& span = spans[static_cast<std::size_t>(row)];
    for (int column = 0; column < kTileColumns; ++column) {
      const auto tile = static_cast<std::size_t>(row * kTileColumns + column);
      if (!coded_before[tile] || coded[tile]) continue;
      if (span.first == 0xFF) span.first = static_cast<std::uint8_t>(8 * column);
      span.last = static_cast<std::uint8_t>(8 * column);
    }
  }
  return spans;
}

std::optional<std::vector<int>> BankRows(const RowEnds& row_ends, std::size_t bank_offset) {
  if (bank_offset >= kBankBytes) return std::nullopt;
  std::vector<int> rows;
  std::size_t room = kBankBytes - bank_offset - 1;  // after the segment's byte
  std::size_t start = 0;
  for (std::size_t row = 0; row < row_ends.size(); ++row) {
    if (row_ends[row] - start <= room) continue;
    if (row == 0) return std::nullopt;
    rows.push_back(static_cast<int>(row));
    start = row_ends[row - 1];
    room = kBankBytes - 1;
    if (row_ends[row] - start > room) return std::nullopt;
  }
  return rows;
}

namespace {

// kvqload.asm's frame_loop around decode_frame: the banks shown twice, the
// length read through the ROM window, the read position moved on past it and
// past the frame, and the call with page 2 switched to the RAM and back
// (play_frame, 81 T): at most 900 T by the instructions' longest ways,
// rounded up, and 80 T more for each bank end the position moves past. The
// frame as laid out in the ROM: its copy list, its stream, a segment byte and less than a
// tile row of padding for each bank it moves on to (every segment but the
// first and the last holds at least a bank less a row), and the padding
// before the next frame, less than its length, segment byte and first row.
// A ZRT tile row is at most 32 tiles of 436 bits.
constexpr std::uint64_t kFrameStart = 900;
constexpr std::uint64_t kCopyList = 2900;  // read_copies, the frame's copy list into the spans
constexpr std::uint64_t kBankEnd = 80;
constexpr std::uint64_t kMaxRowBytes = kMaxFrameStreamBytes / kTileRows + 1;
constexpr std::uint64_t LaidOutBytes(std::uint64_t n) {
  return 3 + 2 * kTileRows + n + (n / (kBankBytes - kMaxRowBytes) + 2) * (kMaxRowBytes + 1) +
         kMaxRowBytes + 3;
}
// set_player, wait_due's own work, the page switch, next_due and the
// counters: about 1350 T by their instructions' longest ways, rounded up.
constexpr std::uint64_t kLoaderFrame = 1500;

}  // namespace

std::uint64_t FirstFrameCopyBound() {
  // The display off and on, R#17 and the 15 registers by OTIR and the
  // return: 1,000 T by the instructions' longest ways, rounded up; a round
  // of the wait and a blank begun at its last look.
  constexpr std::uint64_t kSetUp = 1000;
  return kPageBytes * kHmmmTPerByte + kSetUp + kWaitIteration + kPollBlankRise;
}

std::uint64_t LoaderBound(std::size_t zrt_bytes) {
  const std::uint64_t n = zrt_bytes;
  return kLoaderFrame + kFrameStart + kCopyList +
         (CeilDiv(LaidOutBytes(n) + 2, kBankBytes) + 1) * kBankEnd;
}

namespace {

// The restart's own instructions besides the writes: before the first,
// loop_restart's (the record's place kept, this machine's fields taken, the
// player's 48 spans emptied, the page chosen: 1,800 T, rounded up); after the
// second, loop_next_due's (the page chosen twice, 200 T), the second frame's
// place found (the banks shown, its length read and the position moved past
// it: 700 T, and 80 T for each bank end it moves past, at most 5 for a frame
// of 65,535 bytes) and its blank set (300 T). Each write: write_record's
// set-up (the banks shown, the copies' count, 400 T) and 23 T a byte of the
// copies' list.
constexpr std::uint64_t kRestartBefore = 1800;
constexpr std::uint64_t kRestartAfter = 200 + 700 + 5 * kBankEnd + 300;
constexpr std::uint64_t kWriteSetUp = 400;
constexpr std::uint64_t kCopyListByte = 23;
// write_runs (the VDP's ports take a wait state each, OUTI 19 T): a run's
// header and R#14 (284 T with the look at the blank, taken as finding the
// blank begun: 149 more), the look at CE (16 T, 49 more where the VDP is idle
// with no copy left), 8 lines of an address set-up (55 T) and the loop's end
// (31 T), 5 T less at the last line, and the jump back (11): 1,043 T counted
// from the source; 8 OUTIs and a jump (11) per tile and line: 1,304 T a tile.
// The record's end (141 T with the look) and a window moved on (141 T) for
// each 16 KB the record's bytes reach into.
constexpr std::uint64_t kRunFixed = 1043 + (routine::kPollBlankRise - routine::kPollBlank);
constexpr std::uint64_t kRunTile = 8 * (8 * 19 + 11);
constexpr std::uint64_t kRecordEnd = 141 + (routine::kPollBlankRise - routine::kPollBlank);
constexpr std::uint64_t kWindowMove = 141;
// A copy of the rows kept below the pages: next_copy's set-up (611 T, the
// registers sent with OTIR), the VDP's 17 T a byte (openMSX's 16, rounded
// up) over 256 x 8 bytes a row, and before it starts at most the longest run
// (8 tiles) and a look, the time until the loader next looks at CE. Waiting
// for the last copy: a look (finish_copies, 260 T with a blank begun) after
// the VDP ends.
constexpr std::uint64_t kCopySetUp = 611;
constexpr std::uint64_t kCopyRow = 17 * 256 * 8;
constexpr std::uint64_t kCopyWait = kRunFixed + 8 * kRunTile + routine::kPollBlankRise;
constexpr std::uint64_t kCopiesEnd = 260;

}  // namespace

std::uint64_t LoopWriteBound(std::span<const int> run_tiles, std::span<const int> copy_rows,
                             bool first) {
  const std::uint64_t own = first ? kRestartBefore : kRestartAfter;
  std::uint64_t cpu = own + kWriteSetUp + kRecordEnd;
  std::uint64_t bytes = 2 + 1 + 4 * copy_rows.size();
  for (const int tiles : run_tiles) {
    cpu += kRunFixed + kRunTile * static_cast<std::uint64_t>(tiles);
    bytes += 4 + 64 * static_cast<std::uint64_t>(tiles);
  }
  cpu += (CeilDiv(bytes, kBankBytes) + 1) * kWindowMove;
  std::uint64_t vdp = own + kWriteSetUp;
  for (const int rows : copy_rows) {
    cpu += kCopySetUp + 4 * kCopyListByte;
    vdp += kCopyWait + kCopySetUp + kCopyRow * static_cast<std::uint64_t>(rows);
  }
  return std::max(cpu, vdp) + kCopiesEnd;
}

std::uint64_t LoopRestartBound(std::span<const int> run_tiles, std::span<const int> copy_rows) {
  return LoopWriteBound(run_tiles, copy_rows, true) + LoopWriteBound(run_tiles, copy_rows, false);
}

int FieldsAfterRestart(std::uint64_t decode_bound, std::size_t zrt_bytes, int hz) {
  const std::uint64_t time = decode_bound + LoaderBound(zrt_bytes);
  return static_cast<int>(CeilDiv(time, FieldT(hz)));
}

int FieldsPerFrame(double fps, int hz) {
  const double fields = (hz == 60 ? 60.0 : 50.0) / fps;
  return std::max(1, static_cast<int>(std::floor(fields + 1e-9)));
}

std::uint64_t DecodeBudget(double fps, int hz, std::size_t zrt_bytes) {
  const std::uint64_t time = static_cast<std::uint64_t>(FieldsPerFrame(fps, hz)) * FieldT(hz);
  const std::uint64_t loader = LoaderBound(zrt_bytes);
  return time > loader ? time - loader : 0;
}

}  // namespace kvq::playercost
