/*
 * Encodes a list of RGB pictures into a video file through FFmpeg's libraries. WriteVideoClip sets
 * up container, stream and encoder in the order those libraries demand, then converts each picture
 * into one reused frame and passes it to Encode, which moves finished packets into the container.
 * A last call with a null frame drains the encoder before the trailer is written. Errors come back
 * as text, and Clip releases whatever had been allocated by then.
 */
#include "tests/support/video_clip.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace kvq::testing {

namespace {

struct Clip {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  // Runs on early returns too, so a member may still be null. The file handle hangs off the format
  // context and must be closed before that context is freed.
  ~Clip() {
    if (format != nullptr && format->pb != nullptr) avio_closep(&format->pb);
    avformat_free_context(format);
    avcodec_free_context(&codec);
    av_frame_free(&frame);
    av_packet_free(&packet);
    sws_freeContext(scaler);
  }
};

std::string Failed(const char* what, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return std::string(what) + ": " + text;
}

// Sends a picture (null: the end) and writes every packet that comes out.
std::string Encode(Clip& clip, AVStream* stream, const AVFrame* frame) {
  if (int e = avcodec_send_frame(clip.codec, frame); e < 0) return Failed("encode", e);
  for (;;) {
    const int e = avcodec_receive_packet(clip.codec, clip.packet);
    // EAGAIN means the encoder wants another picture before it gives more; EOF ends the drain
    // after the null frame. Neither is an error.
    if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return "";
    if (e < 0) return Failed("encode", e);
    // Each picture lasts one frame, the last one too: the container then
    // tells the clip's whole length.
    if (clip.packet->duration == 0) clip.packet->duration = 1;
    // The muxer may have replaced the stream's time base when the header was written. With 1/25
    // for the encoder and 1/1000 for the stream, picture 3 moves from 3 to 120.
    av_packet_rescale_ts(clip.packet, clip.codec->time_base, stream->time_base);
    clip.packet->stream_index = stream->index;
    if (int w = av_interleaved_write_frame(clip.format, clip.packet); w < 0)
      return Failed("write", w);
  }
}

// 0RGB in a 32-bit word of the host's order: B, G, R, 0 in memory.
void FillRgb32(const picture::RgbImage& picture, AVFrame& frame) {
  for (int y = 0; y < picture.height; ++y) {
    // Rows are linesize bytes apart, which can exceed width * 4 because of alignment padding.
    std::uint8_t* out = frame.data[0] + static_cast<std::ptrdiff_t>(y) * frame.linesize[0];
    for (int x = 0; x < picture.width; ++x) {
      const std::uint8_t* p = picture.At(x, y);
      out[x * 4 + 0] = p[2];
      out[x * 4 + 1] = p[1];
      out[x * 4 + 2] = p[0];
      out[x * 4 + 3] = 0;
    }
  }
}

}  // namespace

std::string WriteVideoClip(const std::string& path, std::span<const picture::RgbImage> pictures,
                           int rate_num, int rate_den, ClipCodec codec, int aspect_num,
                           int aspect_den) {
  if (pictures.empty()) return "no pictures";
  const int width = pictures[0].width, height = pictures[0].height;
  Clip clip;
  if (int e = avformat_alloc_output_context2(&clip.format, nullptr, nullptr, path.c_str()); e < 0) {
    return Failed("container", e);
  }
  const bool lossless = codec == ClipCodec::kLossless;
  const AVCodec* encoder = avcodec_find_encoder(lossless ? AV_CODEC_ID_FFV1 : AV_CODEC_ID_MPEG4);
  if (encoder == nullptr) return "no encoder";
  AVStream* stream = avformat_new_stream(clip.format, nullptr);
  clip.codec = avcodec_alloc_context3(encoder);
  clip.codec->width = width;
  clip.codec->height = height;
  // The inverse of the rate, so one tick is one picture: 25/2 frames per second gives ticks of
  // 2/25 second.
  clip.codec->time_base = AVRational{rate_den, rate_num};
  clip.codec->framerate = AVRational{rate_num, rate_den};
  clip.codec->pix_fmt = lossless ? AV_PIX_FMT_0RGB32 : AV_PIX_FMT_YUV420P;
  clip.codec->gop_size = 4;
  clip.codec->sample_aspect_ratio = AVRational{aspect_num, aspect_den};
  stream->sample_aspect_ratio = clip.codec->sample_aspect_ratio;
  if (lossless) {
    clip.codec->level = 3;  // slice checksums: damage is found, not decoded
  } else {
    clip.codec->flags |= AV_CODEC_FLAG_QSCALE;
    clip.codec->global_quality = 2 * FF_QP2LAMBDA;
  }
  if ((clip.format->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
    // Must be set before the encoder opens, so that its headers go to extradata for the container
    // instead of into the packets.
    clip.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (int e = avcodec_open2(clip.codec, encoder, nullptr); e < 0) return Failed("open encoder", e);
  // Copied after opening, because opening can fill in extradata the container header needs.
  avcodec_parameters_from_context(stream->codecpar, clip.codec);
  stream->time_base = clip.codec->time_base;
  if (int e = avio_open(&clip.format->pb, path.c_str(), AVIO_FLAG_WRITE); e < 0) {
    return Failed("create", e);
  }
  if (int e = avformat_write_header(clip.format, nullptr); e < 0) return Failed("header", e);

  clip.frame = av_frame_alloc();
  clip.packet = av_packet_alloc();
  clip.frame->format = clip.codec->pix_fmt;
  clip.frame->width = width;
  clip.frame->height = height;
  if (int e = av_frame_get_buffer(clip.frame, 0); e < 0) return Failed("frame", e);
  if (!lossless) {
    clip.scaler = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P,
                                 SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  }
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    // The encoder may still hold a reference to the last picture's buffer; this gives the frame a
    // buffer of its own before it is overwritten.
    if (int e = av_frame_make_writable(clip.frame); e < 0) return Failed("frame", e);
    if (lossless) {
      FillRgb32(pictures[i], *clip.frame);
    } else {
      const std::uint8_t* planes[1] = {pictures[i].pixels.data()};
      const int strides[1] = {width * 3};
      sws_scale(clip.scaler, planes, strides, 0, height, clip.frame->data, clip.frame->linesize);
    }
    clip.frame->pts = static_cast<std::int64_t>(i);
    if (std::string error = Encode(clip, stream, clip.frame); !error.empty()) return error;
  }
  if (std::string error = Encode(clip, stream, nullptr); !error.empty()) return error;
  if (int e = av_write_trailer(clip.format); e < 0) return Failed("trailer", e);
  return "";
}

}  // namespace kvq::testing
