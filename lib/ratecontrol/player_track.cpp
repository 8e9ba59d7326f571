#include "ratecontrol/player_track.h"

#include "ratecontrol/tile_error.h"

namespace kvq::rate {

playercost::FrameCost PlayerTrack::Cost(std::span<const std::uint8_t> zrt) const {
  playercost::FrameInput input;
  input.zrt = zrt;
  // A clip's first frame clears its page; the ROM's first frame of all
  // finds it black and clears nothing, so for it this is a bound above.
  input.prepare = frame_ == 0 ? playercost::Prepare::kClear : playercost::Prepare::kSpans;
  input.coded_before = coded_;
  input.interrupts_enabled = false;  // the loader keeps them off
  input.hz = hz_;
  return playercost::CostFrame(input);
}

double FrameFigures::Psnr() const { return FramePsnr(squared_error); }

FrameFigures MeasureFrame(const playercost::FrameCost& cost, const FrameImage& before,
                          const FrameImage& shown, const FrameImage& source) {
  FrameFigures figures;
  figures.bytes = cost.bytes;
  figures.player_tstates = cost.bound;
  figures.loader_tstates = playercost::LoaderBound(cost.bytes);
  figures.tiles_coded = cost.coded_tiles;
  for (int t = 0; t < kTileCount; ++t) {
    const Tile tile = Tile::FromIndex(t);
    const TilePixels target = PixelsOf(source, tile);
    // An unchanged tile takes its flag bit alone.
    if (cost.tile_bits[static_cast<std::size_t>(t)] == 1 && PixelsOf(before, tile) != target) {
      ++figures.tiles_stale;
    }
    figures.squared_error += SquaredError(RgbOf(PixelsOf(shown, tile)), RgbOf(target));
  }
  return figures;
}

FrameFigures FrameMeter::Measure(std::span<const std::uint8_t> kvq, const FrameImage& before,
                                 const FrameImage& shown, std::span<const std::uint8_t> s12) {
  LoadS12(source_, s12);
  cost_ = track_.Cost(transcoder_.TranscodeFrame(kvq));
  return MeasureFrame(cost_, before, shown, source_);
}

}  // namespace kvq::rate
