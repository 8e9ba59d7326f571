// The time options of a video import, read without FFmpeg.
#include <charconv>
#include <cmath>
#include <string>

#include "common/text.h"
#include "picture/video_reader.h"

namespace kvq::picture {

namespace {

constexpr std::int64_t kMostFramesPerSecond = 1000;

// Digits with an optional fraction, as an exact fraction: "29.97" -> 2997/100.
std::optional<FrameRate> ParseDecimal(std::string_view text) {
  // Without a point, `dot` is npos and `whole` takes the entire text.
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  // Six digits a side keep num below 10^12 and den at most 10^6. "25." and ".5" pass, a lone "."
  // does not.
  if ((whole.empty() && fraction.empty()) || fraction.size() > 6 || whole.size() > 6) {
    return std::nullopt;
  }
  FrameRate rate{0, 1};
  for (const std::string_view part : {whole, fraction}) {
    for (const char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      rate.num = rate.num * 10 + (c - '0');
    }
  }
  for (std::size_t i = 0; i < fraction.size(); ++i) rate.den *= 10;
  return rate;
}

// The whole text must be used up. A leading minus is accepted here, so callers check the sign
// themselves.
std::optional<std::int64_t> ParseCount(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

Result<FrameRate> ParseFrameRate(std::string_view text) {
  std::optional<FrameRate> rate;
  if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
    const auto num = ParseCount(text.substr(0, slash));
    const auto den = ParseCount(text.substr(slash + 1));
    // Both parts stay below 2^31 because VideoReader::Open later puts them into the int fields of
    // an AVRational.
    if (num && den && *den > 0 && *num < (std::int64_t{1} << 31) &&
        *den < (std::int64_t{1} << 31)) {
      rate = FrameRate{*num, *den};
    }
  } else {
    rate = ParseDecimal(text);
  }
  const std::string shown(text);
  if (!rate)
    return Error(
        ErrorCode::kBadInput,
        Format(Tr("'%s' is no frame rate (such as 25, 29.97 or 30000/1001)"), shown.c_str()));
  // Compared by multiplication to stay exact: 30000/1001 passes as 30000 <= 1000 * 1001. "-5/1"
  // also ends here, as out of range.
  if (rate->num <= 0 || rate->num > kMostFramesPerSecond * rate->den) {
    return Error(ErrorCode::kBadInput,
                 Format(Tr("frame rate %s is out of range (above 0, at most %d)"), shown.c_str(),
                        static_cast<int>(kMostFramesPerSecond)));
  }
  return *rate;
}

// Each field multiplies the sum so far by 60: "1:02:03.5" goes 1, 62, 3723.5.
Result<double> ParseSeconds(std::string_view text) {
  const std::string shown(text);
  const Error error(ErrorCode::kBadInput,
                    Format(Tr("'%s' is no time (such as 1.5, 01:30 or 1:02:03.5)"), shown.c_str()));
  double seconds = 0;
  int fields = 0;
  std::size_t at = 0;
  while (true) {
    const std::size_t colon = text.find(':', at);
    const std::string_view field =
        text.substr(at, colon == std::string_view::npos ? colon : colon - at);
    const bool last = colon == std::string_view::npos;
    std::optional<FrameRate> value = ParseDecimal(field);
    // Hours and minutes are whole; minutes and seconds after a colon are below 60.
    if (!value || (!last && value->den != 1) || ++fields > 3) return error;
    const double number = static_cast<double>(value->num) / static_cast<double>(value->den);
    // The first field has no upper limit of 60, so "90:00" is 5400 seconds.
    if (fields > 1 && number >= 60) return error;
    seconds = seconds * 60 + number;
    if (last) break;
    at = colon + 1;
  }
  return seconds;
}

}  // namespace kvq::picture
