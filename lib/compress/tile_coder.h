// One tile: the unchanged test, absolute or differential chroma and luma,
// the luma's compensation for the chroma's error, and the reconstruction.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>

#include "compress/run_coder.h"
#include "format/frame_image.h"
#include "format/kvq_format.h"

namespace kvq {

// Twice the luma to code for a pixel (0..63), moved against the reconstruction
// errors e (K) and f (J) of its group's chroma, in whole sample units.
constexpr int CompensatedLuma(int twice_y, int e, int f) {
  return std::clamp(twice_y - ((f + 2 * e) >> 2), 0, kLumaClampHigh);
}

// One memo for each of a tile's ten runs.
struct TileMemo {
  static constexpr int kLumaAbsolute = 2 * kChromaColumns;
  static constexpr int kLumaDifferential = kLumaAbsolute + 1;
  static constexpr int ChromaAbsolute(int column) { return column; }
  static constexpr int ChromaDifferential(int column) { return kChromaColumns + column; }
  std::array<ChromaRunMemo, 2 * kChromaColumns> chroma;
  std::array<RunMemo, 2> luma;
};

// The frames a tile is coded against and into.
struct CompressorFrames {
  FrameImage source;     // the picture being compressed
  FrameImage reference;  // the previous frame as a reader reconstructs it
  FrameImage current;    // the source at first, then the reconstruction tile by tile
  FrameImage scratch;    // reconstruction of the differential alternatives
};

class TileCoder {
 public:
  static constexpr int kNoLimit = std::numeric_limits<int>::max();
  static constexpr int kLost = std::numeric_limits<int>::max();  // an alternative given up

  TileCoder(CompressorFrames& frames, RunCoder& runs) : frames_(frames), runs_(runs) {}

  // Writes the tile's fields to `out` and its reconstruction into the current
  // frame (touching no other tile's bytes of any frame).
  // With a memo (the tile's own, kept from frame to frame), runs met again
  // unchanged are taken from it.
  void CodeTile(Tile tile, TileBitWriter& out, TileMemo* memo = nullptr);
  // The unchanged test against the reference at the coder's tolerance.
  bool IsUnchanged(Tile tile) const;

 private:
  // The Code... steps return the alternative's exact cost, or kLost once it
  // is certain to cost `give_up_at` bits or more.
  bool PrepareChroma(Tile tile);  // false when a difference is out of range
  int ChromaFloor(int column, RunMode mode) const;
  int ChromaFloor(RunMode mode) const;  // the least that all four columns can cost
  int CodeChromaAbsolute(Tile tile, int give_up_at);
  int CodeChromaDifferential(Tile tile, int give_up_at);
  void PrepareLuma(Tile tile);
  int LumaFloor(RunMode mode) const;
  int CodeLumaAbsolute(Tile tile, int give_up_at);
  int CodeLumaDifferential(Tile tile, int give_up_at);
  template <typename CodeAbsolute, typename CodeDifferential>
  bool DifferentialWins(int absolute_floor, int differential_floor, CodeAbsolute code_absolute,
                        CodeDifferential code_differential);
  void AppendCodes(FieldList& list, int width, int n);
  bool CodeRunInto(FieldList& list, std::span<std::int32_t> run, int start_field, int start_bits,
                   RunMode mode, int give_up_at, int memo);
  ChromaRunMemo* ChromaMemoOf(int run) const {
    return memo_ == nullptr ? nullptr : &memo_->chroma[static_cast<std::size_t>(run)];
  }
  RunMemo* LumaMemoOf(int run) const {
    return memo_ == nullptr ? nullptr
                            : &memo_->luma[static_cast<std::size_t>(run - TileMemo::kLumaAbsolute)];
  }

  CompressorFrames& frames_;
  RunCoder& runs_;
  TileMemo* memo_ = nullptr;  // of the tile being coded

  std::array<std::array<std::int32_t, kChromaSamples>, kChromaColumns> chroma_source_{};
  std::array<std::array<std::int32_t, kChromaSamples>, kChromaColumns> chroma_rebuilt_{};
  std::array<std::array<std::int32_t, kChromaSamples>, kChromaColumns> chroma_reference_{};
  std::array<std::array<std::int32_t, kChromaSamples>, kChromaColumns> chroma_differential_{};
  std::array<std::int32_t, kLumaSamples> luma_source_{};
  std::array<std::int32_t, kLumaSamples> luma_reference_{};
  std::array<std::int32_t, kLumaSamples> luma_differential_{};
  std::array<std::int32_t, kLumaSamples> work_{};
  std::array<std::uint8_t, kLumaSamples> codes_{};
  std::array<FieldList, kChromaColumns> chroma_absolute_lists_;
  std::array<FieldList, kChromaColumns> chroma_differential_lists_;
  FieldList luma_absolute_list_;
  FieldList luma_differential_list_;
};

}  // namespace kvq
