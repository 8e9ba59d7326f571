/*
 * Codes one tile of a frame into the bit stream and keeps the picture the decoder will rebuild
 * from it. A tile close enough to the reference costs one flag; otherwise its chroma and then its
 * luma are each coded absolutely and as a difference, and the cheaper field list is written.
 * Absolute results go to frames_.current and differential ones to frames_.scratch, which is copied
 * over when it wins. Chroma must be settled before luma is prepared, because luma makes up for the
 * chroma error.
 */
#include <algorithm>
#include <cstdlib>

#include "compressor/compressor.h"

namespace kvq {

namespace {

constexpr std::int32_t kZeroDifference = 0x8000;           // 8.8 sample of "no change" / value 0
constexpr std::int32_t kLowestChromaDifference = 0x4000;   // C - Cref = -32
constexpr std::int32_t kHighestChromaDifference = 0xBFFF;  // C - Cref = 31
constexpr int kMaxUnchangedStep = 2;  // no sample may move further in an unchanged tile

// One chroma step is 512, two levels of the high byte: chroma -5 becomes 0x7600 and 31 becomes
// 0xBE00.
constexpr std::int32_t ChromaSample(int chroma) { return chroma * 512 + kZeroDifference; }
constexpr std::int32_t LumaSample(int twice_luma) { return twice_luma * 256 + kZeroDifference; }

// Keeps the low six bits of the signed value, so -5 becomes 59.
int ChromaBits(int chroma) { return chroma & 63; }

// The chroma columns (K, J) that a pixel column of the tile belongs to.
constexpr int GroupChromaColumn(int pixel_column) { return pixel_column < 4 ? 0 : 2; }

int TotalCost(const std::array<FieldList, kChromaColumns>& lists) {
  int cost = 0;
  for (const FieldList& list : lists) cost += list.cost();
  return cost;
}

// The limit is the smaller of 2 and t8, so a high tolerance cannot hide a large jump in one
// sample.
bool SampleMoved(int a, int t8) { return a > kMaxUnchangedStep || a > t8; }

}  // namespace

bool TileCoder::IsUnchanged(Tile tile) const {
  // The default tolerance 8 gives t8 = 1. Tolerances of -7..7 give 0, so only an identical tile
  // passes; from -8 down even a zero difference counts as moved and no tile passes.
  const int t8 = runs_.tolerance() / 8;
  const FrameImage& source = frames_.source;
  const FrameImage& reference = frames_.reference;
  for (int c = 0; c < kChromaColumns; ++c) {
    int sum = 0;
    for (int r = 0; r < kChromaSamples; ++r) {
      const int a = std::abs(GetChroma(source, tile, c, r) - GetChroma(reference, tile, c, r));
      if (SampleMoved(a, t8)) return false;
      sum += a;
    }
    // Besides the limit per sample, the mean error must stay within about a third of t8. With t8 =
    // 1, a column of 8 samples may add up to 2 and the 64 luma samples to 21.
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
  // Width 0 means the run needs no codes, so the list stays as it is.
  if (width == 0) return;
  for (int i = 0; i < n; ++i) list.Append(codes_[i], width);
}

// Must run first for a changed tile: it fills chroma_source_, which the differential pass and
// PrepareLuma read.
void TileCoder::CodeChromaAbsolute(Tile tile) {
  for (int c = 0; c < kChromaColumns; ++c) {
    std::array<std::int32_t, kChromaSamples>& column = chroma_source_[c];
    for (int r = 0; r < kChromaSamples; ++r)
      column[r] = ChromaSample(GetChroma(frames_.source, tile, c, r));

    FieldList& list = chroma_absolute_lists_[c];
    list.Clear();
    const int top = ChromaBits(GetChroma(frames_.source, tile, c, 0));
    // The six start bits go high half first: 59 is sent as 7, then 3.
    list.Append(top >> 3, 3);
    list.Append(top & 7, 3);

    // CodeRun replaces the samples with their rebuilt values, so it works on a copy and
    // chroma_source_ stays exact.
    std::array<std::int32_t, kChromaSamples> run = column;
    int state = 0;
    const int width =
        runs_.CodeRun(run[0], std::span(run).subspan(1), codes_, state, list, RunMode::kAbsolute);
    for (int r = 0; r < kChromaSamples; ++r) {
      const int t = std::clamp(run[r] >> 8, kChromaClampLow, kChromaClampHigh);
      chroma_rebuilt_[c][r] = t * 256;
      PutChroma(frames_.current, tile, c, r, t);
    }
    AppendCodes(list, width, kChromaRunLength);
  }
}

// On false the lists are incomplete, and later columns may still hold an earlier tile's fields, so
// their costs must not be used.
bool TileCoder::CodeChromaDifferential(Tile tile) {
  for (int c = 0; c < kChromaColumns; ++c) {
    std::array<std::int32_t, kChromaSamples> reference{};
    std::array<std::int32_t, kChromaSamples>& run = chroma_differential_[c];
    bool in_range = true;
    for (int r = 0; r < kChromaSamples; ++r) {
      reference[r] = ChromaSample(GetChroma(frames_.reference, tile, c, r));
      // Both samples carry the 0x8000 bias; the subtraction cancels it and it is added back once.
      // Source 5 against reference 3 gives 0x8400.
      run[r] = chroma_source_[c][r] - reference[r] + kZeroDifference;
      in_range =
          in_range && run[r] >= kLowestChromaDifference && run[r] <= kHighestChromaDifference;
    }
    FieldList& list = chroma_differential_lists_[c];
    list.Clear();
    list.Append(run[0] >> 9, kChromaDifferentialStartBits);
    if (!in_range) return false;

    int state = 0;
    const int width = runs_.CodeRun(run[0], std::span(run).subspan(1), codes_, state, list,
                                    RunMode::kDifferential);
    for (int r = 0; r < kChromaSamples; ++r) {
      const int t = std::clamp((run[r] + reference[r] - kZeroDifference) >> 8, kChromaClampLow,
                               kChromaClampHigh);
      // The run now holds full chroma samples instead of differences, the same form as
      // chroma_rebuilt_, so CodeTile can assign one to the other.
      run[r] = t * 256;
      PutChroma(frames_.scratch, tile, c, r, t);
    }
    AppendCodes(list, width, kChromaRunLength);
  }
  return true;
}

// Luma samples, each compensated for the reconstruction error of its group's
// chroma, so the colour that reaches the screen is closer to the source.
void TileCoder::PrepareLuma(Tile tile) {
  const std::uint8_t* source = frames_.source.bytes.data() + TileOrigin(tile);
  const std::uint8_t* reference = frames_.reference.bytes.data() + TileOrigin(tile);
  for (int p = 0; p < kLumaSamples; ++p) {
    // The serpentine path finishes a row before the next, so the division gives the row whichever
    // way the row is walked.
    const int row = p / kTileSize;
    const int g = GroupChromaColumn(SerpentineColumn(p));
    // The errors are in half chroma steps: a rebuilt chroma one step too high gives e = 2.
    const int e = (chroma_rebuilt_[g][row] - chroma_source_[g][row]) >> 8;
    const int f = (chroma_rebuilt_[g + 1][row] - chroma_source_[g + 1][row]) >> 8;
    // Luma sits in the top five bits. Byte 0xA5 holds 20, doubled to 40, which without
    // compensation gives the sample 0xA800.
    luma_source_[p] = LumaSample(CompensatedLuma(2 * (source[kSerpentineOffset[p]] >> 3), e, f));
    luma_reference_[p] = LumaSample(2 * (reference[kSerpentineOffset[p]] >> 3));
  }
}

void TileCoder::CodeLumaAbsolute(Tile tile) {
  FieldList& list = luma_absolute_list_;
  list.Clear();
  list.Append(GetLuma(frames_.source, tile, 0), kLumaAbsoluteStartBits);
  // Works on a copy, since CodeLumaDifferential still needs luma_source_ unchanged.
  work_ = luma_source_;
  int state = 0;
  const int width =
      runs_.CodeRun(work_[0], std::span(work_).subspan(1), codes_, state, list, RunMode::kAbsolute);
  for (int p = 0; p < kLumaSamples; ++p) PutLuma(frames_.current, tile, p, work_[p] >> 8);
  AppendCodes(list, width, kLumaRunLength);
}

void TileCoder::CodeLumaDifferential(Tile tile) {
  FieldList& list = luma_differential_list_;
  list.Clear();
  for (int p = 0; p < kLumaSamples; ++p) {
    work_[p] = luma_source_[p] - luma_reference_[p] + kZeroDifference;
  }
  // No change gives 32, and a difference of one luma step up gives 33.
  list.Append((work_[0] - 0x4000) >> 9, kLumaDifferentialStartBits);
  int state = 0;
  const int width = runs_.CodeRun(work_[0], std::span(work_).subspan(1), codes_, state, list,
                                  RunMode::kDifferential);
  const std::size_t origin = TileOrigin(tile);
  for (int p = 0; p < kLumaSamples; ++p) {
    const std::int32_t value = work_[p] + luma_reference_[p] - kZeroDifference;
    const int y = std::clamp((value >> 8) - kLumaOffset, 0, kLumaClampHigh) / 2;
    const std::size_t at = origin + kSerpentineOffset[p];
    // The chroma bits come from current, which already holds the chosen chroma, so the scratch
    // tile is complete and can replace the current one whole.
    frames_.scratch.bytes[at] = static_cast<std::uint8_t>(y * 8 + (frames_.current.bytes[at] & 7));
  }
  AppendCodes(list, width, kLumaRunLength);
}

void TileCoder::CodeTile(Tile tile, TileBitWriter& out) {
  const bool unchanged = IsUnchanged(tile);
  out.WriteBits(unchanged ? 1 : 0, 1);
  if (unchanged) {
    // Current must show what the decoder will show, which is the reference tile and not the
    // source.
    CopyTile(frames_.current, frames_.reference, tile);
    return;
  }

  CodeChromaAbsolute(tile);
  const bool differential_allowed = CodeChromaDifferential(tile);
  // The range result is tested first so that unfinished lists are never compared. On a tie the
  // absolute form wins.
  const bool chroma_differential = differential_allowed && TotalCost(chroma_differential_lists_) <
                                                               TotalCost(chroma_absolute_lists_);
  out.WriteBits(chroma_differential ? 1 : 0, 1);
  for (const FieldList& list :
       chroma_differential ? chroma_differential_lists_ : chroma_absolute_lists_) {
    list.WriteTo(out);
  }
  if (chroma_differential) {
    // Has to happen before PrepareLuma, which would otherwise compensate for the error of the
    // rejected chroma.
    chroma_rebuilt_ = chroma_differential_;
    CopyTile(frames_.current, frames_.scratch, tile);
  }

  PrepareLuma(tile);
  CodeLumaAbsolute(tile);
  CodeLumaDifferential(tile);
  const bool luma_differential = luma_differential_list_.cost() < luma_absolute_list_.cost();
  out.WriteBits(luma_differential ? 1 : 0, 1);
  (luma_differential ? luma_differential_list_ : luma_absolute_list_).WriteTo(out);
  if (luma_differential) CopyTile(frames_.current, frames_.scratch, tile);
}

}  // namespace kvq
