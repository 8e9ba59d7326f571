// Video files in as 256x192 frames: any container and codec FFmpeg's
// libraries read (libavformat, libavcodec, libswscale), each decoded picture
// brought to RGB at its own size and then to the frame by the same area
// averaging as a PNG picture, so that a frame gives the same S12 image
// whichever way it comes in.
//
// Resampled in time (--fps), output frame k shows the input frame on screen
// at time start + k/F, input times rounded to the nearest output frame as
// ffmpeg's fps filter rounds them (halves away from zero); past the last
// input frame the run ends where that frame's display ends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "picture/png_io.h"
#include "picture/rgb_image.h"

namespace kvq::picture {

// Frames per second as a fraction; 0/1 keeps the input's own frames.
struct FrameRate {
  std::int64_t num = 0;
  std::int64_t den = 1;
  bool resamples() const { return num > 0; }
  double value() const { return static_cast<double>(num) / static_cast<double>(den); }
};

// "25", "12.5", "29.97" or "30000/1001"; above 0 and at most 1000.
Result<FrameRate> ParseFrameRate(std::string_view text);
// Seconds as "1.5", "MM:SS[.frac]" or "HH:MM:SS[.frac]"; not negative.
Result<double> ParseSeconds(std::string_view text);

struct VideoRange {
  FrameRate fps;                   // resample to this rate; 0: every input frame
  double start = 0;                // seconds from the video's first frame
  std::optional<double> duration;  // seconds of output from `start`
  std::optional<int> frames;       // at most this many output frames
};

// Whether this build reads video at all (KVQ_WITH_FFMPEG).
bool VideoInputAvailable();

class VideoReader {
 public:
  // Opens the file's best video stream ("-": standard input, for a format
  // that can be read as it arrives); decodes on up to `threads` threads (0: as
  // many as the decoder likes).
  static Result<VideoReader> Open(const std::string& path, Fit fit, const VideoRange& range,
                                  int threads);
  VideoReader(VideoReader&&) noexcept;
  VideoReader& operator=(VideoReader&&) noexcept;
  ~VideoReader();

  // The number of frames the range will give when the file tells its length.
  std::optional<int> ExpectedFrames() const;
  // The stream as a user knows it: "h264, 1920x1080, 25 fps, 10.00 s".
  const std::string& Description() const;
  // The next frame of the range, an empty optional after the last, or the
  // reason the file cannot be read on (damaged, truncated, undecodable).
  Result<std::optional<RgbImage>> Next();

 private:
  struct State;
  explicit VideoReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kvq::picture
