// The video reader over FFmpeg's libraries. The libraries' own log goes
// nowhere: the last error it reports becomes part of the returned reason.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include "common/text.h"
#include "picture/area_scaler.h"
#include "picture/video_reader.h"

namespace kvq::picture {

namespace {

// Guards last_log_error. FFmpeg has one log callback for the whole process and may call it from
// decoder threads, so the text is shared by all readers rather than kept in State.
std::mutex log_mutex;
std::string last_log_error;

void KeepLastError(void* context, int level, const char* format, va_list arguments) {
  // FFmpeg's levels grow as messages get less severe, so this drops warnings and chatter and keeps
  // errors and worse.
  if (level > AV_LOG_ERROR) return;
  char line[512];
  int prefix = 1;
  av_log_format_line2(context, level, format, arguments, line, sizeof line, &prefix);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Taken only after the line is formatted, so the lock covers just the assignment. A later error
  // replaces an earlier one.
  const std::lock_guard lock(log_mutex);
  last_log_error = text;
}

// Reading also clears the text. Decode depends on that: a message left behind would be counted
// against the next picture.
std::string TakeLogError() {
  const std::lock_guard lock(log_mutex);
  std::string text;
  text.swap(last_log_error);
  return text;
}

// FFmpeg's text for the code, followed in brackets by the last logged error if there is one; that
// message is used up by this call.
std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  std::string reason = text;
  if (const std::string logged = TakeLogError(); !logged.empty()) reason += " (" + logged + ")";
  return reason;
}

// These deleters let unique_ptr own FFmpeg's objects. Most of its free functions take the address
// of a pointer and null it, which here touches only the parameter.
struct FormatClose {
  void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct CodecFree {
  void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerFree {
  void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

// 1.5 seconds in a time base of 1/90000 become 135000.
std::int64_t SecondsToPts(double seconds, AVRational time_base) {
  return static_cast<std::int64_t>(std::llround(seconds * time_base.den / time_base.num));
}

// The 4:3 centre of the picture as it is shown: stored pixels of another
// shape (a DVD's, say) are wider or narrower on screen than they are stored.
CropRect DisplayCentreCrop(int width, int height, AVRational aspect) {
  // An unknown aspect (0 or less) is treated like square pixels, for which stored and shown shape
  // agree.
  if (aspect.num <= 0 || aspect.den <= 0 || aspect.num == aspect.den) {
    return CentreCrop(width, height);
  }
  const std::int64_t num = aspect.num, den = aspect.den;
  // Asks whether the shown shape, width * num : height * den, is wider than the frame's, in whole
  // numbers. 720x576 with 64:45 pixels is shown 1024 wide, so the sides are cut: 540 stored
  // columns remain, starting at column 90.
  if (width * num * kFrameHeight > height * den * kFrameWidth) {
    const std::int64_t shown_width =
        (height * kFrameWidth * den + kFrameHeight * num / 2) / (kFrameHeight * num);
    // Rounding must not give an empty crop or one larger than the picture.
    const int crop_width = static_cast<int>(std::clamp<std::int64_t>(shown_width, 1, width));
    return {(width - crop_width) / 2, 0, crop_width, height};
  }
  // Pictures of exactly the frame's shape come here too and keep their full height: 720x480 with
  // 8:9 pixels gives 480 rows.
  const std::int64_t shown_height =
      (width * kFrameHeight * num + kFrameWidth * den / 2) / (kFrameWidth * den);
  const int crop_height = static_cast<int>(std::clamp<std::int64_t>(shown_height, 1, height));
  return {0, (height - crop_height) / 2, width, crop_height};
}

}  // namespace

// All that one open video needs from call to call. Members are destroyed in reverse order, so the
// codec context goes before the container it was set up from.
struct VideoReader::State {
  std::string path;
  Fit fit = Fit::kScale;
  VideoRange range;
  std::unique_ptr<AVFormatContext, FormatClose> format;
  std::unique_ptr<AVCodecContext, CodecFree> codec;
  std::unique_ptr<AVPacket, PacketFree> packet{av_packet_alloc()};
  std::unique_ptr<SwsContext, ScalerFree> scaler;
  int stream = -1;
  AVRational time_base{1, 1};
  AVRational output_tick{0, 1};     // one output frame's time when resampling
  std::int64_t origin = 0;          // `start` in the stream's time base
  // The end is exclusive: a frame whose time equals it is no longer part of the range.
  std::optional<std::int64_t> end;  // origin + duration, in the stream's time base
  std::string description;
  std::optional<int> expected;

  // Two stages of ending: first the file has no more packets, then the decoder has given out the
  // pictures it still held.
  bool demuxer_done = false;
  bool decoder_done = false;
  // Frames handed out so far. When resampling this is also the number of the next output slot, so
  // it may only grow with a frame really delivered.
  int delivered = 0;
  std::int64_t last_pts = AV_NOPTS_VALUE;
  std::int64_t frame_step = 0;  // a frame's duration when the stream says none

  Frame current;    // resampling: the frame output slots show now
  Frame lookahead;  // resampling: the next decoded frame
  std::vector<std::uint8_t> rgb;
  std::vector<std::uint16_t> row16;

  std::string Reason(const std::string& what) const {
    return Format(Tr("%s: %s (after %d frames)"), path.c_str(), what.c_str(), delivered);
  }

  // The next decoded picture in display order; null at the stream's end.
  Result<Frame> Decode() {
    Frame frame(av_frame_alloc());
    // Asks the decoder for a picture first and feeds it a packet only when it answers EAGAIN,
    // since one packet may yield no picture, one or several.
    while (!decoder_done) {
      const int received = avcodec_receive_frame(codec.get(), frame.get());
      if (received == 0) {
        // A decoder that conceals damage still reports it, as a flag or in its log.
        std::string logged = TakeLogError();
        // Any error logged since the last TakeLogError call fails the picture, even if the decoder
        // returned success.
        if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 ||
            !logged.empty()) {
          return Error(ErrorCode::kBadInput,
                       Reason(Format(
                           Tr("damaged video: %s"),
                           logged.empty() ? Tr("a picture decodes with errors") : logged.c_str())));
        }
        StampTime(*frame);
        return frame;
      }
      if (received == AVERROR_EOF) {
        decoder_done = true;
        break;
      }
      if (received != AVERROR(EAGAIN))
        return Error(ErrorCode::kBadInput,
                     Reason(Format(Tr("damaged video: %s"), AvError(received).c_str())));
      if (demuxer_done) {
        avcodec_send_packet(codec.get(), nullptr);
        continue;
      }
      const int read = av_read_frame(format.get(), packet.get());
      if (read == AVERROR_EOF) {
        demuxer_done = true;
        // A null packet starts draining: the decoder then gives out the pictures it held back for
        // reordering and ends with AVERROR_EOF.
        avcodec_send_packet(codec.get(), nullptr);
        continue;
      }
      if (read < 0) {
        return Error(ErrorCode::kBadInput,
                     Reason(Format(Tr("cannot read on: %s"), AvError(read).c_str())));
      }
      // Packets of other streams, such as sound, arrive interleaved and must be released before
      // the packet is reused.
      if (packet->stream_index != stream) {
        av_packet_unref(packet.get());
        continue;
      }
      if ((packet->flags & AV_PKT_FLAG_CORRUPT) != 0) {
        av_packet_unref(packet.get());
        return Error(ErrorCode::kBadInput, Reason(Tr("damaged video data")));
      }
      const int sent = avcodec_send_packet(codec.get(), packet.get());
      // The caller still owns its packet after sending, so the reference is dropped here whether
      // or not sending worked.
      av_packet_unref(packet.get());
      if (sent < 0 && sent != AVERROR(EAGAIN)) {
        return Error(ErrorCode::kBadInput,
                     Reason(Format(Tr("damaged video: %s"), AvError(sent).c_str())));
      }
    }
    // An empty Frame means the end. decoder_done stays set, so further calls return the same.
    return Frame{};
  }

  // Every frame gets a time: its own, or the one after the last frame's.
  void StampTime(AVFrame& frame) {
    // Writes the chosen time back into pts, the field the rest of State reads. With the last frame
    // at 7200 and a step of 3600, a frame without a time gets 10800; a first frame without one
    // gets 0.
    std::int64_t pts = frame.best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = last_pts == AV_NOPTS_VALUE ? 0 : last_pts + frame_step;
    frame.pts = pts;
    last_pts = pts;
  }

  std::int64_t FrameEnd(const AVFrame& frame) const {
    return frame.pts + (frame.pkt_duration > 0 ? frame.pkt_duration : frame_step);
  }

  // The output slot a time falls in (nearest, halves away from zero).
  std::int64_t Slot(std::int64_t pts) const {
    // With a 1/90000 time base and 25 output frames per second a slot is 3600 units, so a time
    // 5400 after the origin (1.5 slots) falls in slot 2. Times before the origin give slots of 0
    // or less.
    return av_rescale_q_rnd(pts - origin, time_base, output_tick,
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
  }

  bool PastEnd(std::int64_t pts) const { return end && pts >= *end; }

  // How many frames the range gives of a stream whose frames run from
  // `first` to `stop` at `rate`, by the rules Next follows.
  std::optional<int> EstimateFrames(std::int64_t first, std::int64_t stop, AVRational rate) const {
    std::int64_t count = 0;
    const auto up = static_cast<AVRounding>(AV_ROUND_UP | AV_ROUND_PASS_MINMAX);
    if (range.fps.resamples()) {
      // NextResampled stops at the slot in which the last frame's display ends, so that slot's
      // number is the count.
      count = std::max<std::int64_t>(0, Slot(stop));
      // Rounded up because a slot counts if it starts before the end: 1.01 s at 25 fps is 25.25
      // slots, so slots 0 to 25 make 26 frames.
      if (end) count = std::min(count, av_rescale_q_rnd(*end - origin, time_base, output_tick, up));
    } else {
      // Without a frame rate the input's own frames cannot be counted from its length.
      if (rate.num <= 0) return std::nullopt;
      // Frames at first + n / rate, those from the origin up to the end.
      const AVRational step = av_inv_q(rate);
      // Counts frames whose time lies strictly before pts: with a step of 3600 and first at 0,
      // 7200 gives 2 (frames 0 and 1) and 7201 gives 3.
      auto frames_before = [&](std::int64_t pts) {
        return std::max<std::int64_t>(0, av_rescale_q_rnd(pts - first, time_base, step, up));
      };
      const std::int64_t last = end ? std::min(stop, *end) : stop;
      count = std::max<std::int64_t>(0, frames_before(last) - frames_before(origin));
    }
    if (range.frames) count = std::min<std::int64_t>(count, *range.frames);
    // Capped before the cast so that a huge stated length still fits an int.
    return static_cast<int>(std::min<std::int64_t>(count, 1 << 30));
  }

  Result<std::optional<RgbImage>> Next() {
    // Checked before decoding, so no picture is decoded once the limit is reached.
    if (range.frames && delivered >= *range.frames) return std::optional<RgbImage>{};
    return range.fps.resamples() ? NextResampled() : NextOwn();
  }

  // Passes on the input's own frames whose time lies from the origin up to, but not including, the
  // end.
  Result<std::optional<RgbImage>> NextOwn() {
    for (;;) {
      Result<Frame> frame = Decode();
      if (!frame.ok()) return frame.error();
      const Frame& picture = frame.value();
      if (!picture || PastEnd(picture->pts)) return std::optional<RgbImage>{};
      // Seeking may land well before the origin. Those pictures have to be decoded because later
      // ones can refer to them, but they are not delivered.
      if (picture->pts < origin) continue;
      return Deliver(*picture);
    }
  }

  Result<std::optional<RgbImage>> NextResampled() {
    const std::int64_t slot = delivered;
    // Compares slot * output_tick with the duration across two time bases without rounding either,
    // matching the rounding up in EstimateFrames.
    if (end && av_compare_ts(slot, output_tick, *end - origin, time_base) >= 0) {
      return std::optional<RgbImage>{};
    }
    // The slot shows the last frame whose time falls in it or before it.
    for (;;) {
      // Holds one frame beyond the one shown, because only the next frame's time tells whether
      // `current` still fills this slot.
      if (!lookahead && !decoder_done) {
        Result<Frame> frame = Decode();
        if (!frame.ok()) return frame.error();
        lookahead = std::move(frame).value();
      }
      if (!lookahead) break;
      // Without a current frame the first one is taken whatever its slot, so a video that starts
      // late shows its first picture in the slots before it. From 50 to 25 fps, frames at 0.02 s
      // and 0.04 s both fall in slot 1 and the later one wins.
      if (current && Slot(lookahead->pts) > slot) break;
      // Moving leaves `lookahead` empty, which makes the next pass decode another frame.
      current = std::move(lookahead);
    }
    // Reached when the stream gave no picture at all.
    if (!current) return std::optional<RgbImage>{};
    // After the last frame, slots go on to the end of its display.
    if (decoder_done && !lookahead && slot >= Slot(FrameEnd(*current))) {
      return std::optional<RgbImage>{};
    }
    // `current` is kept, so a slower input has the same frame converted and delivered for several
    // slots.
    return Deliver(*current);
  }

  Result<std::optional<RgbImage>> Deliver(const AVFrame& frame) {
    Result<RgbImage> picture = Fitted(frame);
    if (!picture.ok()) return picture.error();
    // Counted only after the conversion worked, so error texts and slot numbers reflect frames
    // really given.
    ++delivered;
    return std::optional<RgbImage>(std::move(picture).value());
  }

  // The picture as 8-bit RGB at its own size, then area-averaged to the
  // frame exactly as a PNG of those pixels would be.
  Result<RgbImage> Fitted(const AVFrame& frame) {
    const int width = frame.width, height = frame.height;
    if (width < static_cast<int>(kMinPngSide) || height < static_cast<int>(kMinPngSide)) {
      return Error(
          ErrorCode::kBadInput,
          Reason(Format(Tr("picture of %dx%d pixels, too small for a frame"), width, height)));
    }
    const auto source = static_cast<AVPixelFormat>(frame.format);
    // sws_getCachedContext returns the old context if the settings match, or else frees it and
    // makes a new one. Ownership is therefore released first; otherwise the unique_ptr would free
    // it a second time. Input and output sizes are equal, so this step does not resize the
    // picture.
    scaler.reset(sws_getCachedContext(
        scaler.release(), width, height, source, width, height, AV_PIX_FMT_RGB24,
        SWS_POINT | SWS_BITEXACT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP,
        nullptr, nullptr, nullptr));
    if (!scaler)
      return Error(ErrorCode::kBadInput,
                   Reason(Tr("no conversion to RGB from this picture format")));
    // The colour matrix and range the stream declares (601 when it says none).
    const int space = frame.colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : frame.colorspace;
    // Anything not marked as full range, including unspecified, is treated as limited range.
    const int full_range = frame.color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    int* table = nullptr;
    int* inverse = nullptr;
    int src_range = 0, dst_range = 0, brightness = 0, contrast = 0, saturation = 0;
    // The current settings are read first so that brightness, contrast and saturation can be
    // passed back unchanged; only the matrices and ranges are replaced, with full range for the
    // RGB side.
    if (sws_getColorspaceDetails(scaler.get(), &inverse, &src_range, &table, &dst_range,
                                 &brightness, &contrast, &saturation) >= 0) {
      sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(space), full_range,
                               sws_getCoefficients(SWS_CS_DEFAULT), 1, brightness, contrast,
                               saturation);
    }
    const int stride = width * 3;
    rgb.resize(static_cast<std::size_t>(stride) * height);
    std::uint8_t* planes[4] = {rgb.data(), nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    // The return value is the number of rows written, so anything but the full height is a
    // failure.
    if (sws_scale(scaler.get(), frame.data, frame.linesize, 0, height, planes, strides) != height) {
      return Error(ErrorCode::kBadInput, Reason(Tr("cannot convert the picture to RGB")));
    }
    const AVRational aspect = av_guess_sample_aspect_ratio(format.get(), format->streams[stream],
                                                           const_cast<AVFrame*>(&frame));
    // The pixel aspect matters only for cropping; otherwise the whole stored picture is fitted to
    // the frame.
    AreaScaler fitter(fit == Fit::kCrop ? DisplayCentreCrop(width, height, aspect)
                                        : CropRect{0, 0, width, height});
    row16.resize(static_cast<std::size_t>(stride));
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* row = rgb.data() + static_cast<std::size_t>(stride) * y;
      // Multiplying by 257 repeats the byte in both halves, so 0 stays 0 and 255 becomes 65535,
      // the full 16-bit range.
      for (int i = 0; i < stride; ++i) row16[i] = static_cast<std::uint16_t>(row[i] * 257);
      fitter.AddRow(y, row16);
    }
    return fitter.Finish();
  }
};

bool VideoInputAvailable() { return true; }

VideoReader::VideoReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
VideoReader::VideoReader(VideoReader&&) noexcept = default;
VideoReader& VideoReader::operator=(VideoReader&&) noexcept = default;
// The special members are defined here, where State is complete, because unique_ptr needs the
// whole type to delete it. A moved-from reader has no state and may only be destroyed or assigned
// to.
VideoReader::~VideoReader() = default;

std::optional<int> VideoReader::ExpectedFrames() const { return state_->expected; }
const std::string& VideoReader::Description() const { return state_->description; }
Result<std::optional<RgbImage>> VideoReader::Next() { return state_->Next(); }

Result<VideoReader> VideoReader::Open(const std::string& path, Fit fit, const VideoRange& range,
                                      int threads) {
  // Installed before the file is opened so that errors from opening are caught too; the next call
  // drops text left by earlier use.
  av_log_set_callback(KeepLastError);
  TakeLogError();
  auto state = std::make_unique<State>();
  state->path = path == "-" ? Tr("standard input") : path;
  state->fit = fit;
  state->range = range;

  AVFormatContext* format = nullptr;
  const std::string url = path == "-" ? "pipe:0" : path;
  // On failure FFmpeg frees the context itself, so nothing needs closing before `state` takes it
  // over below.
  if (const int e = avformat_open_input(&format, url.c_str(), nullptr, nullptr); e < 0) {
    if (e == AVERROR(ENOENT))
      return Error(ErrorCode::kNotFound, Format(Tr("%s: no such file"), state->path.c_str()));
    return Error(ErrorCode::kBadInput,
                 Format(Tr("%s: not a video or picture file that can be read: %s"),
                        state->path.c_str(), AvError(e).c_str()));
  }
  state->format.reset(format);
  if (const int e = avformat_find_stream_info(format, nullptr); e < 0) {
    return Error(ErrorCode::kBadInput, Format(Tr("%s: damaged or unsupported file: %s"),
                                              state->path.c_str(), AvError(e).c_str()));
  }
  const AVCodec* decoder = nullptr;
  // Passing &decoder ties the choice to streams that can be decoded. A file with video but no
  // matching decoder gives a different error from one without video, hence the two checks that
  // follow.
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (stream == AVERROR_STREAM_NOT_FOUND)
    return Error(ErrorCode::kBadInput,
                 Format(Tr("%s: no video stream in the file"), state->path.c_str()));
  if (stream < 0 || decoder == nullptr) {
    const AVStream* any = stream >= 0 ? format->streams[stream] : nullptr;
    const char* name = any ? avcodec_get_name(any->codecpar->codec_id) : Tr("its codec");
    return Error(ErrorCode::kBadInput,
                 Format(Tr("%s: no decoder for %s in this system's FFmpeg libraries"),
                        state->path.c_str(), name));
  }
  AVStream* video = format->streams[stream];
  state->stream = stream;
  state->time_base = video->time_base;

  state->codec.reset(avcodec_alloc_context3(decoder));
  if (!state->codec) return Error(ErrorCode::kNoMemory, Tr("out of memory"));
  // The parameters and the error flags below must be in place before avcodec_open2, which sets the
  // decoder up from them.
  avcodec_parameters_to_context(state->codec.get(), video->codecpar);
  state->codec->thread_count = threads;
  // Damage is an error, not something to hide: check every checksum and stop
  // at the first fault instead of concealing it.
  state->codec->err_recognition |= AV_EF_CRCCHECK | AV_EF_EXPLODE;
  format->error_recognition |= AV_EF_EXPLODE;
  if (const int e = avcodec_open2(state->codec.get(), decoder, nullptr); e < 0) {
    return Error(ErrorCode::kBadInput, Format(Tr("%s: cannot decode %s: %s"), state->path.c_str(),
                                              decoder->name, AvError(e).c_str()));
  }

  const AVRational rate = av_guess_frame_rate(format, video, nullptr);
  // At 25 fps in a 1/90000 time base the step is 3600. A coarse time base can round it to 0, so it
  // is raised to 1 to keep made-up times moving forward.
  state->frame_step = rate.num > 0 ? av_rescale_q(1, av_inv_q(rate), state->time_base) : 1;
  if (state->frame_step <= 0) state->frame_step = 1;
  // Streams need not begin at time 0, so the requested start is counted from the stream's own
  // first time.
  const std::int64_t first = video->start_time != AV_NOPTS_VALUE ? video->start_time : 0;
  state->origin = first + SecondsToPts(range.start, state->time_base);
  if (range.duration) state->end = state->origin + SecondsToPts(*range.duration, state->time_base);
  if (range.fps.resamples()) {
    // The tick is the inverse of the rate: 30000/1001 fps gives 1001/30000 s.
    state->output_tick =
        AVRational{static_cast<int>(range.fps.den), static_cast<int>(range.fps.num)};
  }
  // Seeking lands on a key frame at or before the start; decoding goes on from there.
  if (range.start > 0 && av_seek_frame(format, stream, state->origin, AVSEEK_FLAG_BACKWARD) >= 0) {
    // Drops whatever the decoder holds from before the jump. If the seek fails, reading goes on
    // from where it is and the frames before the origin are passed over in Next.
    avcodec_flush_buffers(state->codec.get());
  }

  // The length, where the file tells it, and what the range takes of it.
  std::optional<std::int64_t> length;
  // The stream's own length comes first; the container's is in AV_TIME_BASE units and is
  // converted.
  if (video->duration != AV_NOPTS_VALUE && video->duration > 0) {
    length = video->duration;
  } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
    length = av_rescale_q(format->duration, AVRational{1, AV_TIME_BASE}, state->time_base);
  }
  // Comes after origin, end and output_tick are set, because EstimateFrames reads all three.
  if (length) state->expected = state->EstimateFrames(first, first + *length, rate);

  char text[200];
  const double seconds = length ? static_cast<double>(*length) * av_q2d(state->time_base) : 0;
  std::snprintf(text, sizeof text, "%s, %dx%d, %.3g fps", decoder->name, video->codecpar->width,
                video->codecpar->height, rate.num > 0 ? av_q2d(rate) : 0.0);
  state->description = text;
  if (length) {
    std::snprintf(text, sizeof text, ", %.2f s", seconds);
    state->description += text;
  }
  // Decode takes any logged text for damage, so a leftover message would fail the first picture.
  TakeLogError();  // what probing the file reported is no damage of a frame
  return VideoReader(std::move(state));
}

}  // namespace kvq::picture
