#include "compress/tile_coder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kvq {

namespace {

constexpr std::int32_t kZeroDifference = 0x8000;           // 8.8 sample of "no change" / value 0
constexpr std::int32_t kLowestChromaDifference = 0x4000;   // C - Cref = -32
constexpr std::int32_t kHighestChromaDifference = 0xBFFF;  // C - Cref = 31
constexpr int kMaxUnchangedStep = 2;  // no sample may move further in an unchanged tile

constexpr std::int32_t ChromaSample(int chroma) { return chroma * 512 + kZeroDifference; }
constexpr std::int32_t LumaSample(int twice_luma) { return twice_luma * 256 + kZeroDifference; }

// The chroma columns (K, J) that a pixel column of the tile belongs to.
constexpr int GroupChromaColumn(int pixel_column) { return pixel_column < 4 ? 0 : 2; }

// What a run may cost when `spent` bits of its alternative are already
// certain and the alternative must stay below `give_up_at`.
int Remaining(int give_up_at, int spent) {
  return give_up_at == TileCoder::kNoLimit ? TileCoder::kNoLimit : give_up_at - spent;
}

bool SampleMoved(int a, int t8) { return a > kMaxUnchangedStep || a > t8; }

// Whether the tile's 8 rows of 8 pixel bytes are the same in both frames.
// Every bit of a pixel byte belongs to a value the unchanged test compares
// (bits 7..3 the pixel's Y, bits 2..0 a third of its group's K or J), so
// equal bytes are equal values, and differing bytes differ in at least one.
// A row of the tile is one 8-byte word: the rows are compared as words, not
// through memcmp calls (6144 per frame).
bool SameTileBytes(const FrameImage& a, const FrameImage& b, Tile tile) {
  static_assert(kTileSize == sizeof(std::uint64_t));
  const std::uint8_t* row_of_a = a.TileRow(tile, 0);
  const std::uint8_t* row_of_b = b.TileRow(tile, 0);
  std::uint64_t differ = 0;
  for (int r = 0; r < kTileSize; ++r, row_of_a += kRowBytes, row_of_b += kRowBytes) {
    std::uint64_t row_a, row_b;
    std::memcpy(&row_a, row_of_a, sizeof row_a);
    std::memcpy(&row_b, row_of_b, sizeof row_b);
    differ |= row_a ^ row_b;
  }
  return differ == 0;
}

}  // namespace

bool TileCoder::IsUnchanged(Tile tile) const {
  const int t8 = runs_.tolerance() / 8;
  const FrameImage& source = frames_.source;
  const FrameImage& reference = frames_.reference;
  // A tile equal to its reference moves no sample, so it passes the test
  // below whenever the bound is not negative: a comparison of its bytes
  // tells so at a fraction of the cost (still areas of a clip, and every
  // tile a fuzzing input leaves alone). Below T8 = 0 even a difference of 0
  // counts as moved; at 0 any difference of 1 or more does.
  if (t8 < 0) return false;
  if (SameTileBytes(source, reference, tile)) return true;
  if (t8 == 0) return false;
  for (int c = 0; c < kChromaColumns; ++c) {
    int sum = 0;
    for (int r = 0; r < kChromaSamples; ++r) {
      const int a = std::abs(GetChroma(source, tile, c, r) - GetChroma(reference, tile, c, r));
      if (SampleMoved(a, t8)) return false;
      sum += a;
    }
    if (sum > (t8 * kChromaSamples) / 3) return false;
  }
  int sum = 0;
  for (int k = 0; k < kLumaSamples; ++k) {
    const int a = std::abs(GetLuma(source, tile, k) - GetLuma(reference, tile, k));
    if (SampleMoved(a, t8)) return false;
    sum += a;
  }
  return sum <= (t8 * kLumaSamples) / 3;
}

void TileCoder::AppendCodes(FieldList& list, int width, int n) {
  if (width == 0) return;
  for (int i = 0; i < n; ++i) list.Append(codes_[i], width);
}

// Source and differential chroma samples of all four columns; whether every
// difference fits the differential start field's range.
bool TileCoder::PrepareChroma(Tile tile) {
  bool in_range = true;
  for (int c = 0; c < kChromaColumns; ++c) {
    for (int r = 0; r < kChromaSamples; ++r) {
      chroma_source_[c][r] = ChromaSample(GetChroma(frames_.source, tile, c, r));
      chroma_reference_[c][r] = ChromaSample(GetChroma(frames_.reference, tile, c, r));
      const std::int32_t d = chroma_source_[c][r] - chroma_reference_[c][r] + kZeroDifference;
      chroma_differential_[c][r] = d;
      in_range = in_range && d >= kLowestChromaDifference && d <= kHighestChromaDifference;
    }
  }
  return in_range;
}

int TileCoder::ChromaFloor(int column, RunMode mode) const {
  const auto& samples =
      mode == RunMode::kAbsolute ? chroma_source_[column] : chroma_differential_[column];
  const int start_bits =
      mode == RunMode::kAbsolute ? kChromaAbsoluteStartBits : kChromaDifferentialStartBits;
  return start_bits + runs_.LeastCost(samples[0], std::span(samples).subspan(1), mode);
}

int TileCoder::ChromaFloor(RunMode mode) const {
  int floor = 0;
  for (int c = 0; c < kChromaColumns; ++c) floor += ChromaFloor(c, mode);
  return floor;
}

// One run of an alternative into `list`: its start field, the fields the run
// coder chooses and the codes; the samples after the start become their
// reconstruction. False, with the run untouched, once the alternative is
// certain to cost `give_up_at` bits or more.
bool TileCoder::CodeRunInto(FieldList& list, std::span<std::int32_t> run, int start_field,
                            int start_bits, RunMode mode, int give_up_at, int memo) {
  list.Clear();
  list.Append(start_field, start_bits);
  const std::span<std::int32_t> samples = run.subspan(1);
  int state = 0;
  const int width =
      memo < TileMemo::kLumaAbsolute
          ? runs_.CodeRun(run[0], samples, codes_, state, list, mode, give_up_at,
                          ChromaMemoOf(memo))
          : runs_.CodeRun(run[0], samples, codes_, state, list, mode, give_up_at, LumaMemoOf(memo));
  if (width == RunCoder::kAbandoned) return false;
  AppendCodes(list, width, static_cast<int>(samples.size()));
  return true;
}

int TileCoder::CodeChromaAbsolute(Tile tile, int give_up_at) {
  int cost = 0;
  int floor_after = ChromaFloor(RunMode::kAbsolute);
  for (int c = 0; c < kChromaColumns; ++c) {
    floor_after -= ChromaFloor(c, RunMode::kAbsolute);
    FieldList& list = chroma_absolute_lists_[c];
    // A copy: the source samples stay for the luma's compensation.
    std::array<std::int32_t, kChromaSamples> run = chroma_source_[c];
    if (!CodeRunInto(list, run, ChromaAbsoluteField(run[0]), kChromaAbsoluteStartBits,
                     RunMode::kAbsolute, Remaining(give_up_at, cost + floor_after),
                     TileMemo::ChromaAbsolute(c))) {
      return kLost;
    }
    for (int r = 0; r < kChromaSamples; ++r) {
      const int t = std::clamp(run[r] >> 8, kChromaClampLow, kChromaClampHigh);
      chroma_rebuilt_[c][r] = t * 256;
      PutChroma(frames_.current, tile, c, r, t);
    }
    cost += list.cost();
  }
  return cost;
}

int TileCoder::CodeChromaDifferential(Tile tile, int give_up_at) {
  int cost = 0;
  int floor_after = ChromaFloor(RunMode::kDifferential);
  for (int c = 0; c < kChromaColumns; ++c) {
    floor_after -= ChromaFloor(c, RunMode::kDifferential);
    FieldList& list = chroma_differential_lists_[c];
    std::array<std::int32_t, kChromaSamples>& run = chroma_differential_[c];
    if (!CodeRunInto(list, run, ChromaDifferentialField(run[0]), kChromaDifferentialStartBits,
                     RunMode::kDifferential, Remaining(give_up_at, cost + floor_after),
                     TileMemo::ChromaDifferential(c))) {
      return kLost;
    }
    // The reconstruction of the sum, as a reader gets it, replaces the difference.
    for (int r = 0; r < kChromaSamples; ++r) {
      const int t = std::clamp((run[r] + chroma_reference_[c][r] - kZeroDifference) >> 8,
                               kChromaClampLow, kChromaClampHigh);
      run[r] = t * 256;
      PutChroma(frames_.scratch, tile, c, r, t);
    }
    cost += list.cost();
  }
  return cost;
}

// Luma samples, each compensated for the reconstruction error of its group's
// chroma, so the colour that reaches the screen is closer to the source.
void TileCoder::PrepareLuma(Tile tile) {
  const std::uint8_t* source = frames_.source.bytes.data() + TileOrigin(tile);
  const std::uint8_t* reference = frames_.reference.bytes.data() + TileOrigin(tile);
  for (int p = 0; p < kLumaSamples; ++p) {
    const int row = p / kTileSize;
    const int g = GroupChromaColumn(SerpentineColumn(p));
    const int e = (chroma_rebuilt_[g][row] - chroma_source_[g][row]) >> 8;
    const int f = (chroma_rebuilt_[g + 1][row] - chroma_source_[g + 1][row]) >> 8;
    luma_source_[p] =
        LumaSample(CompensatedLuma(2 * PixelLuma(source[kSerpentineOffset[p]]), e, f));
    luma_reference_[p] = LumaSample(2 * PixelLuma(reference[kSerpentineOffset[p]]));
    luma_differential_[p] = luma_source_[p] - luma_reference_[p] + kZeroDifference;
  }
}

int TileCoder::LumaFloor(RunMode mode) const {
  if (mode == RunMode::kAbsolute) {
    return kLumaAbsoluteStartBits +
           runs_.LeastCost(luma_source_[0], std::span(luma_source_).subspan(1), mode);
  }
  return kLumaDifferentialStartBits +
         runs_.LeastCost(luma_differential_[0], std::span(luma_differential_).subspan(1), mode);
}

int TileCoder::CodeLumaAbsolute(Tile tile, int give_up_at) {
  work_ = luma_source_;
  if (!CodeRunInto(luma_absolute_list_, work_, LumaAbsoluteField(work_[0]), kLumaAbsoluteStartBits,
                   RunMode::kAbsolute, give_up_at, TileMemo::kLumaAbsolute)) {
    return kLost;
  }
  for (int p = 0; p < kLumaSamples; ++p) PutLuma(frames_.current, tile, p, work_[p] >> 8);
  return luma_absolute_list_.cost();
}

int TileCoder::CodeLumaDifferential(Tile tile, int give_up_at) {
  work_ = luma_differential_;
  if (!CodeRunInto(luma_differential_list_, work_, LumaDifferentialField(work_[0]),
                   kLumaDifferentialStartBits, RunMode::kDifferential, give_up_at,
                   TileMemo::kLumaDifferential)) {
    return kLost;
  }
  const std::size_t origin = TileOrigin(tile);
  for (int p = 0; p < kLumaSamples; ++p) {
    const std::int32_t value = work_[p] + luma_reference_[p] - kZeroDifference;
    const int y = std::clamp((value >> 8) - kLumaOffset, 0, kLumaClampHigh) / 2;
    const std::size_t at = origin + kSerpentineOffset[p];
    frames_.scratch.bytes[at] = MakePixel(y, PixelChromaBits(frames_.current.bytes[at]));
  }
  return luma_differential_list_.cost();
}

// Whether the differential alternative wins (strictly cheaper; a tie keeps
// the absolute one). Both are coded in full by the straightforward method.
// Otherwise the one whose cost floor is lower is coded first, and the other
// only as long as it can still win: when its floor already loses, it is not
// coded at all.
template <typename CodeAbsolute, typename CodeDifferential>
bool TileCoder::DifferentialWins(int absolute_floor, int differential_floor,
                                 CodeAbsolute code_absolute, CodeDifferential code_differential) {
  if (runs_.method() == CodeSearch::Method::kStraightforward) {
    const int absolute = code_absolute(kNoLimit);
    return code_differential(kNoLimit) < absolute;
  }
  if (differential_floor < absolute_floor) {
    const int differential = code_differential(kNoLimit);
    if (absolute_floor > differential) return true;
    // The absolute alternative wins at a cost of `differential` or less.
    return code_absolute(differential + 1) == kLost;
  }
  const int absolute = code_absolute(kNoLimit);
  if (differential_floor >= absolute) return false;
  return code_differential(absolute) != kLost;
}

void TileCoder::CodeTile(Tile tile, TileBitWriter& out, TileMemo* memo) {
  memo_ = memo;
  const bool unchanged = IsUnchanged(tile);
  out.WriteBits(unchanged ? 1 : 0, 1);
  if (unchanged) {
    CopyTile(frames_.current, frames_.reference, tile);
    return;
  }

  const auto chroma_absolute = [&](int give_up_at) { return CodeChromaAbsolute(tile, give_up_at); };
  const auto chroma_differential = [&](int give_up_at) {
    return CodeChromaDifferential(tile, give_up_at);
  };
  // A chroma difference out of range leaves only the absolute alternative.
  const bool differential_allowed = PrepareChroma(tile);
  const bool chroma_differential_wins =
      differential_allowed
          ? DifferentialWins(ChromaFloor(RunMode::kAbsolute), ChromaFloor(RunMode::kDifferential),
                             chroma_absolute, chroma_differential)
          : (chroma_absolute(kNoLimit), false);
  out.WriteBits(chroma_differential_wins ? 1 : 0, 1);
  for (const FieldList& list :
       chroma_differential_wins ? chroma_differential_lists_ : chroma_absolute_lists_) {
    list.WriteTo(out);
  }
  if (chroma_differential_wins) {
    chroma_rebuilt_ = chroma_differential_;
    CopyTile(frames_.current, frames_.scratch, tile);
  }

  PrepareLuma(tile);
  const bool luma_differential_wins = DifferentialWins(
      LumaFloor(RunMode::kAbsolute), LumaFloor(RunMode::kDifferential),
      [&](int give_up_at) { return CodeLumaAbsolute(tile, give_up_at); },
      [&](int give_up_at) { return CodeLumaDifferential(tile, give_up_at); });
  out.WriteBits(luma_differential_wins ? 1 : 0, 1);
  (luma_differential_wins ? luma_differential_list_ : luma_absolute_list_).WriteTo(out);
  if (luma_differential_wins) CopyTile(frames_.current, frames_.scratch, tile);
}

}  // namespace kvq
