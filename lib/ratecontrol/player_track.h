// A clip as the ROM's loader plays it, frame after frame: the first frame
// clears its page and is coded against black, and the loader copies it to
// the other page before it shows, so the second has nothing to bring across;
// each later one copies the tiles its predecessor changed (the spans the
// model hands on). What a frame costs on the player and what it
// shows, measured the same way for every kind of run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "format/frame_image.h"
#include "playercost/player_cost.h"
#include "transcode/transcoder.h"

namespace kvq::rate {

class PlayerTrack {
 public:
  explicit PlayerTrack(int hz = 50) : hz_(hz) {}
  void Restart() {
    frame_ = 0;
    coded_ = {};
  }
  // The player's time on the next frame's ZRT stream (its pixels do not
  // change it: no routine's time depends on the reference's pixels).
  playercost::FrameCost Cost(std::span<const std::uint8_t> zrt) const;
  // The frame was played: the next one follows it.
  void Advance(const playercost::FrameCost& cost) {
    // The loader copies a clip's first frame across whole: nothing to bring
    // across for the second.
    coded_ = frame_ == 0 ? playercost::Tiles{} : cost.coded;
    ++frame_;
  }
  int frame() const { return frame_; }
  int hz() const { return hz_; }

 private:
  int hz_;
  int frame_ = 0;
  playercost::Tiles coded_;  // the frame before's
};

// One frame's figures, as kvqpack's report gives them.
struct FrameFigures {
  std::size_t bytes = 0;
  std::uint64_t player_tstates = 0;  // decode_frame, the model's bound
  std::uint64_t loader_tstates = 0;  // the ROM loader's copy and page switch, a bound
  int tiles_coded = 0;
  int tiles_stale = 0;  // left unchanged where the source is not what is shown
  double squared_error = 0;
  double Psnr() const;
};

// `before` is what was shown, `shown` what the frame shows after it.
FrameFigures MeasureFrame(const playercost::FrameCost& cost, const FrameImage& before,
                          const FrameImage& shown, const FrameImage& source);

// The figures of a run that is not under budgets, frame by frame.
class FrameMeter {
 public:
  explicit FrameMeter(int hz = 50) : track_(hz) {}
  void Restart() { track_.Restart(); }
  // `s12` is the source file (a shorter one reads on as zero bytes).
  FrameFigures Measure(std::span<const std::uint8_t> kvq, const FrameImage& before,
                       const FrameImage& shown, std::span<const std::uint8_t> s12);
  // The frame measured last was played.
  void Advance() { track_.Advance(cost_); }

 private:
  Transcoder transcoder_;
  PlayerTrack track_;
  playercost::FrameCost cost_;
  FrameImage source_;
};

}  // namespace kvq::rate
