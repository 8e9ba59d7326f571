/*
 * Builds a ROM image from ZRT frames: the startup block, then the frames laid out so that no tile
 * row crosses a bank, then a loop record if the clip repeats. BuildRom drives it. It lays out
 * every frame first, since padding and lengths depend on the neighbours, then finds how many fit,
 * and only then writes bytes and fills in the header words. The loop record comes from
 * PlanRestart, which shares the work of restoring the first picture between the CPU and the VDP.
 * The frame rate parsed here becomes a schedule in video fields, one for 50 Hz and one for 60 Hz.
 */
#include "z80/rom_image.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <numeric>

#include "kvqboot_bytes.h"
#include "kvqboot_loop_bytes.h"
#include "playercost/player_cost.h"

namespace kvq::rom {

namespace {

// With the whole part held to 1000, four decimals keep the numerator near ten million at most.
constexpr int kMaxDecimals = 4;

// The whole text must be digits: an empty string, a sign, a space, a trailing character or a value
// over 32 bits gives nullopt.
std::optional<std::uint32_t> ParseNumber(std::string_view text) {
  std::uint32_t value = 0;
  if (text.empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The fraction nearest to n / d whose numerator fits (n / d <= 60 keeps the
// denominator small).
FrameRate Fit(std::uint64_t n, std::uint64_t d) {
  // Reducing first keeps the rate exact whenever the reduced numerator fits: 23.976 arrives as
  // 23976/1000 and becomes 2997/125.
  const std::uint64_t g = std::gcd(n, d);
  n /= g;
  d /= g;
  if (n <= kMaxNumerator) return {static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(d)};
  const double value = static_cast<double>(n) / static_cast<double>(d);
  FrameRate best{static_cast<std::uint32_t>(std::lround(value)), 1};
  double best_error = std::fabs(best.value() - value);
  for (std::uint32_t den = 2; den * value <= kMaxNumerator; ++den) {
    const FrameRate candidate{static_cast<std::uint32_t>(std::lround(den * value)), den};
    const double error = std::fabs(candidate.value() - value);
    // Strictly less, so of equally near fractions the one with the smallest denominator stays.
    if (error < best_error) {
      best = candidate;
      best_error = error;
    }
  }
  return best;
}

// For refusals over size; input that is wrong in itself is reported as kBadInput instead.
Error Refused(std::string message) { return Error(ErrorCode::kTooLarge, std::move(message)); }

// Low byte first, the Z80's word order. It overwrites in place, so rom must already reach offset +
// 1.
void PutWord(std::vector<std::uint8_t>& rom, std::size_t offset, std::uint16_t value) {
  rom[offset] = static_cast<std::uint8_t>(value & 0xFF);
  rom[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutSchedule(std::vector<std::uint8_t>& rom, std::size_t offset, const Schedule& s) {
  PutWord(rom, offset, s.whole);
  PutWord(rom, offset + 2, s.fraction);
  PutWord(rom, offset + 4, s.denominator);
  PutWord(rom, offset + 6, s.half);
}

constexpr std::size_t kRowBytes = 256;
constexpr std::size_t kTileSide = 8;
// The VDP takes the upper six address bits with this bit set to mean that a write follows.
constexpr std::uint8_t kWriteAddress = 0x40;
constexpr std::size_t kRowsPerVramBank = 64;  // 16 KB of 256-byte rows

// Calls run(tx, ty, n) for every run of the set: consecutive tiles of a tile
// row, at most kMaxRunTiles.
template <typename Run>
void ForEachRun(const TileSet& tiles, Run run) {
  // A stretch longer than kMaxRunTiles comes out as several runs side by side, and none continues
  // into the next tile row.
  for (std::size_t ty = 0; ty < kTilesY; ++ty) {
    std::size_t tx = 0;
    while (tx < kTilesX) {
      if (!tiles[ty * kTilesX + tx]) {
        ++tx;
        continue;
      }
      std::size_t n = 0;
      while (tx + n < kTilesX && n < kMaxRunTiles && tiles[ty * kTilesX + tx + n]) ++n;
      run(tx, ty, n);
      tx += n;
    }
  }
}

// The tiles the restart writes: the page drawn on holds the frame before
// the last (the first itself for a clip of one or two frames), the page
// shown the last.
TileSet RestartTiles(const LoopPictures& pictures, std::size_t frames) {
  // Needs at least one frame, or the index wraps. For ten frames the result is the tiles in which
  // frame 8 or frame 9 differs from frame 0.
  TileSet tiles = pictures.unlike_first[frames - 1];
  if (frames >= 2) tiles |= pictures.unlike_first[frames - 2];
  return tiles;
}

// The loader's time for a run, and for a row the VDP copies (17 T a byte,
// openMSX's 16 rounded up) with the wait until the loader next looks (a run
// at most) and the copy's set-up on the CPU: estimates to share the work by.
constexpr std::uint64_t kRunTime = 1043;
constexpr std::uint64_t kRunTileTime = 1304;
// 17 * 256 * 8 = 34816 T for a tile row, whether one of its tiles changed or all of them did.
constexpr std::uint64_t kRowCopyTime = 17 * kRowBytes * kTileSide;
constexpr std::uint64_t kCopyWait = kRunTime + kMaxRunTiles * kRunTileTime;
constexpr std::uint64_t kCopySetUp = 611;

// The two parts don't overlap: a tile in a copied row is never in `written`.
struct RestartPlan {
  TileSet written;  // by the CPU, in runs
  std::vector<RowCopy> copies;
};

// Consecutive rows of `rows`, one copy each, never across the two halves kept
// in different places.
std::vector<RowCopy> CopiesOf(const std::bitset<kKeptRows>& rows) {
  std::vector<RowCopy> copies;
  for (std::size_t r = 0; r < kKeptRows; ++r) {
    if (!rows[r]) continue;
    // Rows 3, 4 and 6 of one half give two copies, {3, 2} and {6, 1}. The row at kKeptRows / 2
    // starts a new copy even after its neighbour, because KeptRowY jumps there.
    const bool joins =
        !copies.empty() && copies.back().first + copies.back().rows == r && r != kKeptRows / 2;
    if (joins) {
      ++copies.back().rows;
    } else {
      copies.push_back({r, 1});
    }
  }
  return copies;
}

// Which of the kept rows the VDP copies while the CPU writes the rest: the
// rows that cost the CPU most, as many as make the later of the two end
// soonest.
RestartPlan PlanRestart(const LoopPictures& pictures, std::size_t frames) {
  // Greedy: rows move from the CPU to the VDP one at a time, dearest first, and the best point on
  // the way is kept. The result depends on the arguments alone, so the size, the record and the
  // lists of runs and copies, which each plan anew, agree.
  const TileSet tiles = RestartTiles(pictures, frames);
  std::array<std::uint64_t, kTilesY> row_time{};
  ForEachRun(tiles, [&](std::size_t, std::size_t ty, std::size_t n) {
    row_time[ty] += kRunTime + kRunTileTime * n;
  });
  std::uint64_t cpu = 0;
  for (const std::uint64_t t : row_time) cpu += t;
  std::array<std::size_t, kKeptRows> order{};
  for (std::size_t r = 0; r < kKeptRows; ++r) order[r] = r;
  // Stable, so rows of equal cost stay in screen order and neighbours can join into one copy.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return row_time[a] > row_time[b]; });
  std::bitset<kKeptRows> rows, best_rows;
  // The starting point is the CPU writing everything. If no copy beats that, best_rows stays empty
  // and the plan has no copies.
  std::uint64_t best = cpu;
  for (const std::size_t r : order) {
    // The order is by falling cost, so from the first row without runs on there is nothing left to
    // save.
    if (row_time[r] == 0) break;
    rows.set(r);
    cpu -= row_time[r];
    const std::uint64_t copies = CopiesOf(rows).size();
    const std::uint64_t vdp = rows.count() * kRowCopyTime + copies * kCopyWait;
    // The two work at once, so the later one counts. If the only run has four tiles, the CPU needs
    // 1043 + 4 * 1304 = 6259 T, far less than one row copy, and it keeps the row.
    const std::uint64_t time = std::max(cpu + copies * kCopySetUp, vdp);
    // The loop doesn't stop at the first worse time: a row that closes the gap between two copies
    // makes them one and can bring the time down again.
    if (time < best) {
      best = time;
      best_rows = rows;
    }
  }
  RestartPlan plan{tiles, CopiesOf(best_rows)};
  for (const RowCopy& copy : plan.copies) {
    for (std::size_t r = copy.first; r < copy.first + copy.rows; ++r) {
      // The copy restores the full width of the row, so the CPU has no tile left to write in it.
      for (std::size_t tx = 0; tx < kTilesX; ++tx) plan.written.reset(r * kTilesX + tx);
    }
  }
  return plan;
}

// Must count exactly what LoopRecord appends, because BuildRom decides from this size how many
// frames fit before the record exists. The two single bytes are the number of copies and the end
// mark; a run of three tiles adds its header and 3 * 64 = 192 bytes.
std::size_t LoopRecordSize(const LoopPictures& pictures, std::size_t frames) {
  const RestartPlan plan = PlanRestart(pictures, frames);
  std::size_t size = kLoopFieldsBytes + 1 + kCopyBytes * plan.copies.size() + 1;
  ForEachRun(plan.written, [&](std::size_t, std::size_t, std::size_t n) {
    size += kRunHeaderBytes + n * kTileSide * kTileSide;
  });
  return size;
}

// Also guards the indexing in RestartTiles, which reads the entries of the last two frames
// unchecked.
bool PicturesCover(const LoopPictures* pictures, std::size_t frames) {
  return pictures && pictures->first.size() == kPictureBytes &&
         pictures->unlike_first.size() >= frames;
}

}  // namespace

TileSet TilesUnlike(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  TileSet unlike;
  for (std::size_t y = 0; y < kTilesY * kTileSide; ++y) {
    for (std::size_t tx = 0; tx < kTilesX; ++tx) {
      const std::size_t at = y * kRowBytes + tx * kTileSide;
      if (!std::equal(a.begin() + at, a.begin() + at + kTileSide, b.begin() + at))
        unlike.set(y / kTileSide * kTilesX + tx);
    }
  }
  return unlike;
}

// Call it once a frame, in order, since the index into unlike_first is the frame number. The first
// picture is compared with itself, so entry 0 has no tile set.
void LoopPictures::Add(std::span<const std::uint8_t> picture) {
  if (first.empty()) first.assign(picture.begin(), picture.end());
  unlike_first.push_back(TilesUnlike(first, picture));
}

// The order is the field counts, the number of copies, the copies, the runs and the end mark. The
// pictures must pass PicturesCover for this number of frames.
std::vector<std::uint8_t> LoopRecord(const LoopPictures& pictures, std::size_t frames,
                                     RestartFieldCounts fields) {
  const RestartPlan plan = PlanRestart(pictures, frames);
  std::vector<std::uint8_t> record;
  record.reserve(LoopRecordSize(pictures, frames));
  record.insert(record.end(), fields.begin(), fields.end());
  record.push_back(static_cast<std::uint8_t>(plan.copies.size()));
  for (const RowCopy& copy : plan.copies) {
    // Source line as a word, then target line and height as bytes. A copy of three rows from row
    // 2, in the first half, is 208, 16 and 24.
    const std::size_t sy = KeptRowY(copy.first);
    record.push_back(static_cast<std::uint8_t>(sy & 0xFF));
    record.push_back(static_cast<std::uint8_t>(sy >> 8));
    record.push_back(static_cast<std::uint8_t>(copy.first * kTileSide));
    record.push_back(static_cast<std::uint8_t>(copy.rows * kTileSide));
  }
  ForEachRun(plan.written, [&](std::size_t tx, std::size_t ty, std::size_t n) {
    // For tile column 5 in tile row 9 the line is 72: x is 40, the address byte 8 | 40h = 48h, and
    // the VRAM bank 1.
    const std::size_t row = ty * kTileSide;
    record.push_back(static_cast<std::uint8_t>(tx * kTileSide));
    record.push_back(static_cast<std::uint8_t>((row % kRowsPerVramBank) | kWriteAddress));
    record.push_back(static_cast<std::uint8_t>(row / kRowsPerVramBank));
    record.push_back(static_cast<std::uint8_t>(n * kTileSide));
    // Pixels go line by line across the whole run, not tile by tile: eight lines of n * 8 bytes.
    for (std::size_t line = 0; line < kTileSide; ++line) {
      const auto from = pictures.first.begin() +
                        static_cast<std::ptrdiff_t>((row + line) * kRowBytes + tx * kTileSide);
      record.insert(record.end(), from, from + static_cast<std::ptrdiff_t>(n * kTileSide));
    }
  });
  // Stands where the x byte of another run would be.
  record.push_back(kRunEnd);
  return record;
}

// One count for 50 Hz, then one for 60 Hz, in the order the record stores them.
RestartFieldCounts RestartFields(std::span<const std::uint8_t> zrt, std::size_t bank_offset) {
  RestartFieldCounts fields{};
  constexpr std::array<int, 2> kRates = {50, 60};
  for (std::size_t i = 0; i < kRates.size(); ++i) {
    playercost::FrameInput input;
    input.zrt = zrt;
    input.prepare = playercost::Prepare::kSpans;  // every span empty
    input.hz = kRates[i];
    input.bank_offset = bank_offset;
    const std::uint64_t decode = playercost::CostFrame(input).bound;
    // The count has one byte in the record, so longer waits are held at 255.
    fields[i] = static_cast<std::uint8_t>(
        std::min(255, playercost::FieldsAfterRestart(decode, zrt.size(), kRates[i])));
  }
  return fields;
}

// The lengths in tiles of the runs LoopRecord writes, in the same order.
std::vector<int> LoopRuns(const LoopPictures& pictures, std::size_t frames) {
  std::vector<int> runs;
  ForEachRun(PlanRestart(pictures, frames).written,
             [&](std::size_t, std::size_t, std::size_t n) { runs.push_back(static_cast<int>(n)); });
  return runs;
}

std::vector<RowCopy> LoopCopies(const LoopPictures& pictures, std::size_t frames) {
  return PlanRestart(pictures, frames).copies;
}

std::size_t KeptRowY(std::size_t row) {
  return row < kKeptRows / 2 ? 192 + row * kTileSide : 448 + (row - kKeptRows / 2) * kTileSide;
}

// Takes "30000/1001", "25" or "12.5". Both forms become an exact fraction first, so the limits
// below are tested without rounding.
std::optional<FrameRate> ParseFrameRate(std::string_view text) {
  std::uint64_t numerator = 0, denominator = 1;
  if (const auto slash = text.find('/'); slash != std::string_view::npos) {
    const auto n = ParseNumber(text.substr(0, slash));
    const auto d = ParseNumber(text.substr(slash + 1));
    if (!n || !d || *d == 0) return std::nullopt;
    numerator = *n;
    denominator = *d;
  } else {
    const auto dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view decimals =
        dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    // A point needs digits on both sides: "25." fails here, and ".5" fails because its whole part
    // is empty.
    if (dot != std::string_view::npos && (decimals.empty() || decimals.size() > kMaxDecimals))
      return std::nullopt;
    const auto w = ParseNumber(whole);
    const auto f = decimals.empty() ? std::optional<std::uint32_t>(0) : ParseNumber(decimals);
    if (!w || !f || *w > 1000) return std::nullopt;
    // The scale comes from the number of digits, so leading zeros count: 1.05 is 105/100, and 12.5
    // is 125/10, which Fit reduces to 25/2.
    for (std::size_t i = 0; i < decimals.size(); ++i) denominator *= 10;
    numerator = *w * denominator + *f;
  }
  if (numerator == 0 || numerator > 60 * denominator) return std::nullopt;
  const FrameRate rate = Fit(numerator, denominator);
  // A frame lasts 60 * d / n fields at 60 Hz, more than at 50 Hz, so this one test covers both. It
  // is multiplied out to stay in integers, and looks at the fitted rate, the one that will be
  // used.
  if (60ull * rate.denominator > std::uint64_t{kMaxFieldsPerFrame} * rate.numerator)
    return std::nullopt;
  return rate;
}

// The rate's numerator must not be 0, and must stay below 32768 for its double to fit a word. For
// 25 frames a second at 60 Hz, a = 120 and b = 50: 2 whole fields, 20/50 of a field over, and half
// = 25.
Schedule ScheduleFor(FrameRate rate, int fields_per_second) {
  // A / B = fields / F = fields d / n, doubled so that B / 2 rounds.
  const std::uint64_t a = 2ull * static_cast<std::uint64_t>(fields_per_second) * rate.denominator;
  const std::uint64_t b = 2ull * rate.numerator;
  return {static_cast<std::uint16_t>(a / b), static_cast<std::uint16_t>(a % b),
          static_cast<std::uint16_t>(b), static_cast<std::uint16_t>(rate.numerator)};
}

namespace {

playercost::Tiles CodedTiles(std::span<const std::uint8_t> zrt) {
  playercost::FrameInput input;
  input.zrt = zrt;
  return playercost::CostFrame(input).coded;
}

// For each eight tile rows there is a mask byte, highest bit for the first row, then first and
// last for the rows whose bit is set. If row 10 alone of its group has the span 3 to 7, the group
// is 20h, 3, 7.
std::vector<std::uint8_t> CopyListOf(const playercost::Tiles& coded_before,
                                     const playercost::Tiles& coded) {
  const playercost::Spans spans = playercost::CopySpans(coded_before, coded);
  std::vector<std::uint8_t> list;
  for (std::size_t group = 0; group < kCopyListMask; ++group) {
    // An index, not a reference, because the push_backs that follow may move the vector's storage.
    const std::size_t mask_at = list.size();
    list.push_back(0);
    for (std::size_t row = 8 * group; row < 8 * group + 8; ++row) {
      // A first of FFh marks a row with nothing to copy; its mask bit stays 0 and it takes no
      // bytes.
      if (spans[row].first == 0xFF) continue;
      list[mask_at] |= static_cast<std::uint8_t>(0x80 >> (row % 8));
      list.push_back(spans[row].first);
      list.push_back(spans[row].last);
    }
  }
  return list;
}

}  // namespace

std::vector<std::uint8_t> CopyList(std::span<const std::uint8_t> before,
                                   std::span<const std::uint8_t> zrt) {
  return CopyListOf(CodedTiles(before), CodedTiles(zrt));
}

// Finds where the list ends when other data follows it: each mask is followed by two bytes for
// every set bit, so 20h stands for three bytes in all.
std::size_t CopyListSize(std::span<const std::uint8_t> list) {
  std::size_t size = 0;
  for (std::size_t group = 0; group < kCopyListMask && size < list.size(); ++group)
    size += 1 + 2 * static_cast<std::size_t>(std::popcount(list[size]));
  return size;
}

// bank_offset is where the result will start within its bank; put anywhere else, the padding would
// miss the bank boundaries. A segment is one byte, 8 times the tile row at which the next segment
// starts (0 for the last), and then the stream bytes up to that row.
std::optional<std::vector<std::uint8_t>> LaidOutFrame(std::span<const std::uint8_t> zrt,
                                                      std::size_t bank_offset) {
  playercost::FrameInput input;
  input.zrt = zrt;
  playercost::RowEnds ends = playercost::CostFrame(input).row_ends;
  // A row may end past the stream, as missing bits read as zero, and the ends become iterators
  // below.
  for (std::size_t& end : ends) end = std::min(end, zrt.size());
  const std::optional<std::vector<int>> moves = playercost::BankRows(ends, bank_offset);
  if (!moves) return std::nullopt;
  std::vector<std::uint8_t> laid;
  laid.reserve(zrt.size() + moves->size() * (kBankSize / 2));
  std::size_t from = 0;
  const auto segment = [&](std::size_t to, int next_row) {
    laid.push_back(static_cast<std::uint8_t>(8 * next_row));
    laid.insert(laid.end(), zrt.begin() + static_cast<std::ptrdiff_t>(from),
                zrt.begin() + static_cast<std::ptrdiff_t>(to));
    from = to;
  };
  for (const int row : *moves) {
    segment(ends[static_cast<std::size_t>(row - 1)], row);
    // Fills up to the next bank boundary. The outer remainder turns a full bank into no padding
    // when the segment already ends on the boundary.
    laid.resize(laid.size() + (kBankSize - (bank_offset + laid.size()) % kBankSize) % kBankSize,
                kPadding);
  }
  segment(zrt.size(), 0);
  return laid;
}

std::span<const std::uint8_t> StartupBlock(bool loop) {
  if (loop) return kKvqBootLoop;
  return kKvqBoot;
}

// Content that exactly fills a size keeps it; one byte more doubles it.
std::size_t RomSizeFor(std::size_t content) {
  std::size_t size = kMinRomBytes;
  while (size < content) size *= 2;
  return size;
}

// The image may hold fewer frames than were given: image.frames tells how many, and bytes_needed
// the size that would take them all.
Result<RomImage> BuildRom(const std::vector<std::vector<std::uint8_t>>& frames,
                          const RomSettings& settings, const LoopPictures* pictures) {
  if (frames.empty()) return Error(ErrorCode::kBadInput, "no frames");
  // The header stores the frame count in one word.
  if (frames.size() > 0xFFFF) return Refused("more than 65535 frames");
  if (settings.loop && !PicturesCover(pictures, frames.size()))
    return Error(ErrorCode::kBadInput, "a looping ROM needs every frame's picture");
  const std::span<const std::uint8_t> startup = StartupBlock(settings.loop);
  std::size_t limit = kMinRomBytes;  // the largest size allowed that emulators take
  while (limit * 2 <= std::min(settings.max_bytes, kMaxRomBytes)) limit *= 2;
  // Each frame's length at `starts`, after the padding `pads` that puts it
  // in the next bank where its first row would not fit in this one.
  std::vector<std::vector<std::uint8_t>> laid;
  // starts[i] is the place of the frame's length word, after its padding, and ends[i] the first
  // byte after its data.
  std::vector<std::size_t> starts, pads, ends;
  std::vector<playercost::Tiles> coded;
  std::size_t content = startup.size();
  // A frame's length field counts the padding after it, up to the next one.
  const auto laid_too_long = [](std::size_t frame) {
    return Refused("frame " + std::to_string(frame) + " is longer than " +
                   std::to_string(kMaxFrameBytes) + " bytes laid out in the ROM");
  };
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::string name = "frame " + std::to_string(i);
    if (frames[i].size() > kMaxFrameBytes)
      return Refused(name + " is longer than " + std::to_string(kMaxFrameBytes) + " bytes");
    coded.push_back(CodedTiles(frames[i]));
    // Frames 0 and 1 are paired with an empty tile set, later ones with the tiles coded in the
    // frame just before.
    const std::vector<std::uint8_t> list =
        CopyListOf(i >= 2 ? coded[i - 1] : playercost::Tiles(), coded[i]);
    // The loader shows the bank the copy list begins in: the first segment
    // must begin there too.
    std::size_t pad = 0;
    const std::size_t list_at = (content + 2) % kBankSize;
    std::optional<std::vector<std::uint8_t>> frame;
    // Strictly less, so at least the first byte of the first segment lies in the same bank as the
    // list.
    if (list_at + list.size() < kBankSize) frame = LaidOutFrame(frames[i], list_at + list.size());
    if (!frame) {
      pad = kBankSize - content % kBankSize;
      // After the padding the frame starts a fresh bank, with its length word at 0 and the list at
      // 2.
      frame = LaidOutFrame(frames[i], 2 + list.size());
    }
    if (!frame) return Refused(name + " has a tile row longer than a ROM bank");
    // The list goes in last, but LaidOutFrame was given an offset that already allows for it.
    frame->insert(frame->begin(), list.begin(), list.end());
    // The padding is counted in the previous frame's length, so only now is it known whether that
    // length still fits.
    if (i > 0 && laid.back().size() + pad > kMaxFrameBytes) return laid_too_long(i - 1);
    pads.push_back(pad);
    starts.push_back(content + pad);
    content += pad + 2 + frame->size();
    ends.push_back(content);
    laid.push_back(std::move(*frame));
  }
  if (laid.back().size() > kMaxFrameBytes) return laid_too_long(frames.size() - 1);
  // The size depends on n, because the last two frames kept decide which tiles the restart must
  // restore. That is why dropping a frame measures the record again.
  const auto record_size = [&](std::size_t n) {
    return settings.loop ? LoopRecordSize(*pictures, n) : 0;
  };
  // Only whole frames, in order, and the loop record of those that fit.
  std::size_t fit = 0;
  while (fit < frames.size() && ends[fit] <= limit) ++fit;
  while (fit > 0 && ends[fit - 1] + record_size(fit) > limit) --fit;
  RomImage image;
  image.bytes_needed = RomSizeFor(ends.back() + record_size(frames.size()));
  if (fit == 0) {
    const std::size_t first = RomSizeFor(ends[0] + record_size(1));
    return Refused((settings.loop ? "the first frame and its loop record need a ROM of "
                                  : "the first frame needs a ROM of ") +
                   std::to_string(first / 1024) + " KB, more than the " +
                   std::to_string(limit / 1024) + " KB allowed");
  }
  image.bytes.assign(startup.begin(), startup.end());
  image.bytes.resize(starts[0], kPadding);
  // The header gives the first frame's place as a bank number and an offset within that bank.
  image.bytes[kFirstBankOffset] = static_cast<std::uint8_t>(starts[0] / kBankSize);
  PutWord(image.bytes, kFirstOffsetOffset, static_cast<std::uint16_t>(starts[0] % kBankSize));
  // The last frame kept gets no padding, even if a dropped frame would have needed some after it.
  for (std::size_t i = 0; i < fit; ++i) {
    // The length reaches the next frame's, past the padding before it.
    const std::size_t length = laid[i].size() + (i + 1 < fit ? pads[i + 1] : 0);
    image.bytes.push_back(static_cast<std::uint8_t>(length & 0xFF));
    image.bytes.push_back(static_cast<std::uint8_t>(length >> 8));
    image.bytes.insert(image.bytes.end(), laid[i].begin(), laid[i].end());
    image.bytes.resize(image.bytes.size() + (i + 1 < fit ? pads[i + 1] : 0), kPadding);
  }
  image.frames = fit;
  if (settings.loop) {
    // The second frame follows the first (a clip of one frame restarts
    // again instead: nothing to wait for).
    const RestartFieldCounts fields =
        fit >= 2 ? RestartFields(frames[1], (starts[1] + 2 + kCopyListMask) % kBankSize)
                 : RestartFieldCounts{};
    // Made for the frames that fit, not for all those given, and placed right after the last of
    // them.
    const std::vector<std::uint8_t> record = LoopRecord(*pictures, fit, fields);
    image.bytes.insert(image.bytes.end(), record.begin(), record.end());
  }
  PutWord(image.bytes, kFrameCountOffset, static_cast<std::uint16_t>(image.frames));
  image.bytes[kFlagsOffset] = settings.loop ? kLoopFlag : 0;
  PutSchedule(image.bytes, kSchedule50Offset, ScheduleFor(settings.rate, 50));
  PutSchedule(image.bytes, kSchedule60Offset, ScheduleFor(settings.rate, 60));
  // Cannot pass the limit: the content fits within it, and both sizes are doublings of
  // kMinRomBytes.
  image.bytes.resize(RomSizeFor(image.bytes.size()), 0xFF);
  return image;
}

}  // namespace kvq::rom
