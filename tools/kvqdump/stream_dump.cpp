/*
 * Breaks a KVQ or ZRT frame into named fields with their positions, turns them into text and finds
 * where two streams or two S12 pictures first differ. FieldWalk goes through the tiles in the one
 * field order both formats share, and leaves to its source, KvqSource or ZrtSource, how bits and
 * codes are fetched and where they lie. A source only moves forward, so each dump or length query
 * builds a new walk. The stream comparison works on the resulting field lists, the picture
 * comparison on raw bytes.
 */
#include "tools/kvqdump/stream_dump.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "format/bit_io.h"
#include "format/frame_image.h"
#include "format/kvq_format.h"
#include "format/quantizers.h"
#include "format/zrt_format.h"

namespace kvq::dump {
namespace {

// KVQ: every field is bits, positions count bits.
class KvqSource {
 public:
  explicit KvqSource(std::span<const std::uint8_t> stream) : reader_(stream) {}

  std::uint32_t Flags(int width, Position& at) {
    // The position is taken before the count moves on. With 13 bits read, the next field starts at
    // byte 1, bit 7 - 5 = 2.
    at = {bit_ / 8, 7 - static_cast<int>(bit_ % 8)};
    bit_ += static_cast<std::size_t>(width);
    return reader_.ReadBits(width);
  }
  // The StartState field, then one code per following sample.
  int StateAndCodes(const QuantizerFormat& q, std::span<std::uint8_t> codes, Position& state_at,
                    Position& codes_at) {
    const int state = static_cast<int>(Flags(q.state_bits, state_at));
    Position code_at;
    for (std::size_t i = 0; i < codes.size(); ++i) {
      codes[i] = static_cast<std::uint8_t>(Flags(q.code_bits, code_at));
      // Each code is read with its own position, but only the first is kept, as that is where the
      // codes field begins.
      if (i == 0) codes_at = code_at;
    }
    return state;
  }
  std::size_t bytes() const { return (bit_ + 7) / 8; }

 private:
  BitReader reader_;
  // Bits read so far, kept in step with reader_ by making every read go through Flags.
  std::size_t bit_ = 0;
};

// ZRT: flag bits in flag bytes, a run's codes in whole code bytes, through
// the format's own reader. The flag byte a field starts in is followed here,
// since code bytes may come between a flag byte's bits.
class ZrtSource {
 public:
  explicit ZrtSource(std::span<const std::uint8_t> stream) : reader_(stream) {}

  std::uint32_t Flags(int width, Position& at) {
    // The reader fetches a flag byte only when it needs one, so the next one lies wherever its
    // position stands now, perhaps after a run's code bytes.
    if (bits_left_ == 0) {
      flag_byte_ = reader_.position();
      bits_left_ = 8;
    }
    at = {flag_byte_, bits_left_ - 1};
    // The field runs over into a new flag byte. A 7-bit start with 4 bits left in byte 1, after
    // codes in bytes 2 to 5, begins at @1.3, takes byte 6 as the new flag byte and leaves 4 + 8 -
    // 7 = 5 bits. This must be noted before ReadFlags moves the position.
    if (width > bits_left_) {
      flag_byte_ = reader_.position();
      bits_left_ += 8;
    }
    bits_left_ -= width;
    return reader_.ReadFlags(width);
  }
  // The StartState's high bits among the flags, then the code bytes, whose
  // last slot holds its low bits.
  int StateAndCodes(const QuantizerFormat& q, std::span<std::uint8_t> codes, Position& state_at,
                    Position& codes_at) {
    const int high_bits = zrt::StateFlagBits(q);
    // The 16-code quantizer has no high bits. Calling Flags with width 0 after a filled flag byte
    // would record the first code byte as a flag byte and put later positions out of step.
    const int high = high_bits > 0 ? static_cast<int>(Flags(high_bits, state_at)) : 0;
    // One slot more than there are codes, for the StartState's low bits: 7 chroma codes make 8
    // slots, which is 2 bytes for the 4-code quantizer.
    const int slots = static_cast<int>(codes.size()) + 1;
    std::array<std::uint8_t, zrt::CodeBytes(k16CodeQuantizer, zrt::kLumaSlots)> bytes{};
    const auto code_bytes =
        std::span(bytes).first(static_cast<std::size_t>(zrt::CodeBytes(q, slots)));
    // Bit -1 marks a position that names a whole byte; PositionText then leaves the bit out.
    codes_at = {reader_.position(), -1};
    if (high_bits == 0) state_at = codes_at;
    reader_.ReadCodeBytes(code_bytes);
    std::array<std::uint8_t, zrt::kLumaSlots> slot_values{};
    const auto all_slots = std::span(slot_values).first(static_cast<std::size_t>(slots));
    zrt::UnpackSlots(code_bytes, q.code_bits, all_slots);
    std::copy_n(all_slots.begin(), codes.size(), codes.begin());
    // For the 2-code quantizer, high bits 1001 and a last slot of 1 give 9 * 2 + 1 = 19.
    return zrt::StartState(q, high, all_slots.back());
  }
  std::size_t bytes() const { return reader_.position(); }

 private:
  ZrtReader reader_;
  std::size_t flag_byte_ = 0;
  // Unread bits of flag_byte_. Zero at the start makes the first field look up its byte.
  int bits_left_ = 0;
};

std::string Number(long value) { return std::to_string(value); }

std::string Signed(long value) {
  std::string text(value >= 0 ? "+" : "");
  text += std::to_string(value);
  return text;
}

std::string ModeText(std::uint32_t bit) { return bit ? "1 differential" : "0 absolute"; }

// The start field and what it says, per run kind and mode.
std::string StartText(bool luma, bool differential, std::uint32_t field) {
  const long f = static_cast<long>(field);
  // Absolute chroma is a 6-bit two's complement number: 61 reads as 61 - 64 = -3.
  if (!luma && !differential) return Number(f) + " = " + Number(f >= 32 ? f - 64 : f);
  // Differences are stored with an offset, so 64 means no change here, as 32 does for luma below.
  if (!luma) return Number(f) + " = reference " + Signed(f - 64);
  if (!differential) return Number(f);
  return Number(f) + " = reference " + Signed(f - 32);
}

std::string SelectorText(const QuantizerFormat& q) {
  switch (q.kind) {
    case QuantizerKind::k2Code:
      return "10 2-code";
    case QuantizerKind::k4Code:
      return "0 4-code";
    default:
      return "11 16-code";
  }
}

std::string CodesText(std::span<const std::uint8_t> codes) {
  std::string text;
  for (const std::uint8_t code : codes) {
    if (!text.empty()) text += ' ';
    text += std::to_string(code);
  }
  return text;
}

// Source supplies Flags, StateAndCodes and bytes. A walk serves for one Frame call, which moves
// the fields out and leaves the source at the frame's end; bytes gives the frame's length only
// after that.
template <typename Source>
class FieldWalk {
 public:
  explicit FieldWalk(std::span<const std::uint8_t> stream) : source_(stream) {}

  std::vector<Field> Frame() {
    for (tile_ = 0; tile_ < kTileCount; ++tile_) Tile();
    return std::move(fields_);
  }
  std::size_t bytes() const { return source_.bytes(); }

 private:
  void Tile() {
    // Run -1 marks fields that belong to the tile as a whole. It is set again before the luma mode
    // because the column loop leaves its last column there.
    run_ = -1;
    if (Flag("unchanged", 1, [](std::uint32_t v) { return v ? "1 unchanged" : "0 coded"; })) return;
    const bool chroma_differential = Flag("chroma mode", 1, ModeText);
    for (int column = 0; column < kChromaColumns; ++column) {
      run_ = column;
      Run(false, chroma_differential);
    }
    run_ = -1;
    const bool luma_differential = Flag("luma mode", 1, ModeText);
    run_ = kLumaRun;
    Run(true, luma_differential);
  }

  void Run(bool luma, bool differential) {
    const int width =
        luma ? (differential ? kLumaDifferentialStartBits : kLumaAbsoluteStartBits)
             : (differential ? kChromaDifferentialStartBits : kChromaAbsoluteStartBits);
    Flag("start", width, [&](std::uint32_t v) { return StartText(luma, differential, v); });
    // A flat run ends here, with no selector, StartState or codes in the stream.
    if (Flag("flat", 1, [](std::uint32_t v) { return v ? "1 flat" : "0"; })) return;
    Position selector_at;
    bool first_bit = true;
    // The selector is one or two bits long, and ReadSelector pulls them one at a time through this
    // callback. Only the first bit's position is kept, as the field starts there.
    const QuantizerFormat& q = ReadSelector([&] {
      Position bit_at;
      const std::uint32_t bit = source_.Flags(1, bit_at);
      if (first_bit) selector_at = bit_at;
      first_bit = false;
      return bit;
    });
    fields_.push_back({tile_, run_, "selector", SelectorText(q), selector_at});
    std::array<std::uint8_t, kLumaRunLength> codes{};
    const auto run_codes =
        std::span(codes).first(static_cast<std::size_t>(luma ? kLumaRunLength : kChromaRunLength));
    Position state_at, codes_at;
    const int state = source_.StateAndCodes(q, run_codes, state_at, codes_at);
    fields_.push_back({tile_, run_, "StartState", Number(state), state_at});
    fields_.push_back({tile_, run_, "codes", CodesText(run_codes), codes_at});
  }

  // Stores the described text but returns the raw value, so callers can branch on it.
  template <typename Describe>
  std::uint32_t Flag(const char* name, int width, Describe describe) {
    Position at;
    const std::uint32_t value = source_.Flags(width, at);
    fields_.push_back({tile_, run_, name, describe(value), at});
    return value;
  }

  Source source_;
  std::vector<Field> fields_;
  int tile_ = 0;
  int run_ = -1;
};

std::string PositionText(const Position& at) {
  std::string text("@");
  text += std::to_string(at.byte);
  if (at.bit >= 0) {
    text += '.';
    text += std::to_string(at.bit);
  }
  return text;
}

std::string RunName(int run) {
  if (run < 0) return "";
  static constexpr const char* kColumns[] = {"K left", "J left", "K right", "J right"};
  return run == kLumaRun ? "luma" : std::string(kColumns[run]);
}

// Positions are left out, so a field that merely moved does not count as different.
bool SameField(const Field& a, const Field& b) {
  return a.tile == b.tile && a.run == b.run && a.name == b.name && a.value == b.value;
}

}  // namespace

std::vector<Field> ReadFields(std::span<const std::uint8_t> stream, StreamKind kind) {
  if (kind == StreamKind::kKvq) return FieldWalk<KvqSource>(stream).Frame();
  return FieldWalk<ZrtSource>(stream).Frame();
}

// The length is known only by reading every field. For a ZRT stream cut short it can exceed the
// stream's size, since ZrtReader supplies zeros past the end and still counts them.
std::size_t FrameBytes(std::span<const std::uint8_t> stream, StreamKind kind) {
  if (kind == StreamKind::kKvq) {
    FieldWalk<KvqSource> walk(stream);
    walk.Frame();
    return walk.bytes();
  }
  FieldWalk<ZrtSource> walk(stream);
  walk.Frame();
  return walk.bytes();
}

std::string FieldLine(const Field& field) {
  const Tile tile = Tile::FromIndex(field.tile);
  char head[96];
  std::snprintf(head, sizeof head, "tile %3d (%2d,%2d)  %-7s  %-8s  %-11s ", field.tile, tile.tx,
                tile.ty, RunName(field.run).c_str(), PositionText(field.at).c_str(),
                field.name.c_str());
  // The value is added outside the fixed buffer because 63 luma codes of two digits take 188
  // characters.
  return head + field.value;
}

std::string FirstDifference(std::span<const std::uint8_t> expected,
                            std::span<const std::uint8_t> actual, StreamKind kind) {
  if (std::ranges::equal(expected, actual)) return {};
  const std::vector<Field> want = ReadFields(expected, kind);
  const std::vector<Field> got = ReadFields(actual, kind);
  const auto [first, _] = std::ranges::mismatch(want, got, SameField);
  // Field values decide which fields follow, so neither list can be just the beginning of the
  // other. Reaching the end of want means both ended, and the streams differ only in padding bits
  // or trailing bytes; otherwise got[index] below exists.
  if (first == want.end()) {
    const auto [byte, __] = std::ranges::mismatch(expected, actual);
    const std::size_t at = static_cast<std::size_t>(byte - expected.begin());
    return "every field is the same; the streams are " + std::to_string(expected.size()) + " and " +
           std::to_string(actual.size()) + " bytes long, first differing at byte " +
           std::to_string(at) + " (the tiles take " + std::to_string(FrameBytes(expected, kind)) +
           " bytes)";
  }
  const std::size_t index = static_cast<std::size_t>(first - want.begin());
  std::string text = "first differing field in tile " + std::to_string(first->tile) + ":\n";
  // Step back to the tile's first field, so the equal fields before the difference are printed as
  // context.
  std::size_t tile_start = index;
  while (tile_start > 0 && want[tile_start - 1].tile == first->tile) --tile_start;
  for (std::size_t i = tile_start; i < index; ++i) text += "  " + FieldLine(want[i]) + "\n";
  text += "- " + FieldLine(want[index]) + "   (expected)\n";
  text += "+ " + FieldLine(got[index]) + "   (now)\n";
  return text;
}

std::string FirstS12Difference(std::span<const std::uint8_t> expected,
                               std::span<const std::uint8_t> actual) {
  if (std::ranges::equal(expected, actual)) return {};
  const auto [want, got] = std::ranges::mismatch(expected, actual);
  const std::size_t at = static_cast<std::size_t>(want - expected.begin());
  // No byte differs within the common length, so one file is the beginning of the other.
  if (want == expected.end() || got == actual.end()) {
    return "the files are " + std::to_string(expected.size()) + " and " +
           std::to_string(actual.size()) + " bytes long, the same up to the shorter one's end";
  }
  if (at < kS12HeaderSize) return "header byte " + std::to_string(at) + " differs";
  const std::size_t pixel = at - kS12HeaderSize;
  const int x = static_cast<int>(pixel % kRowBytes);
  const int y = static_cast<int>(pixel / kRowBytes);
  const Tile tile = Tile::FromPixel(x, y);
  char text[256];
  // A pixel byte holds Y in its top five bits and chroma bits in the low three: 253 is Y 31 and
  // chroma bits 5.
  std::snprintf(text, sizeof text,
                "first differing byte %zu: pixel (%d,%d) of tile %d (%d,%d), expected Y %d and "
                "chroma bits %d, now Y %d and chroma bits %d",
                at, x, y, tile.ty * kTilesX + tile.tx, tile.tx, tile.ty, *want >> 3, *want & 7,
                *got >> 3, *got & 7);
  return text;
}

}  // namespace kvq::dump
