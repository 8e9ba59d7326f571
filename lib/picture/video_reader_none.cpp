// The video reader of a build without FFmpeg's libraries: every open says so.
#include "common/text.h"
#include "picture/video_reader.h"

namespace kvq::picture {

// Empty but complete, so that the unique_ptr in the members below can delete it.
struct VideoReader::State {};

bool VideoInputAvailable() { return false; }

VideoReader::VideoReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
VideoReader::VideoReader(VideoReader&&) noexcept = default;
VideoReader& VideoReader::operator=(VideoReader&&) noexcept = default;
VideoReader::~VideoReader() = default;

// Open never yields a reader here, so this and the functions below exist to satisfy the class
// declaration and give neutral answers.
std::optional<int> VideoReader::ExpectedFrames() const { return std::nullopt; }
const std::string& VideoReader::Description() const {
  // Static, because the caller gets a reference that must outlive the call.
  static const std::string none;
  return none;
}
Result<std::optional<RgbImage>> VideoReader::Next() { return std::optional<RgbImage>{}; }

Result<VideoReader> VideoReader::Open(const std::string& path, Fit, const VideoRange&, int) {
  // Format turns the doubled percent sign into one, so the user reads frames/%04d.png.
  return Error(ErrorCode::kBadInput,
               Format(Tr("%s: this build reads no video (built without KVQ_WITH_FFMPEG); give PNG "
                         "frames (a pattern such as frames/%%04d.png) or a raw rgb24 stream "
                         "(--raw)"),
                      path.c_str()));
}

}  // namespace kvq::picture
