// kvqrom's packing of any set of frames: a ROM of whole banks within the
// size asked for, whose loader finds exactly the frames packed, each whole
// and in order across bank ends, laid out for the player where it lies, with
// the count it plays; frames left out only when the next would not fit, and
// a refusal only for a set that cannot be packed at all.
//
// Input: flags (bit 0: loop, with a loop record from made-up pictures), the size limit (32 KB <<
// (byte % 8)), the rate (one of a few), then a 2-byte little-endian length per frame; frame k's
// bytes are made from k, so that a misplaced frame shows.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tests/fuzz/fuzz_input.h"
#include "tests/support/rom_layout.h"
#include "z80/rom_image.h"

namespace {

constexpr std::array<const char*, 6> kRates{"25", "12.5", "29.97", "60", "0.5", "30000/1001"};
// More frames than one byte of a count holds, so a count cut to 8 bits shows.
constexpr std::size_t kMaxFrames = 400;

std::vector<std::uint8_t> FrameBytes(std::size_t k, std::size_t length) {
  std::vector<std::uint8_t> frame(length);
  for (std::size_t i = 0; i < length; ++i) frame[i] = static_cast<std::uint8_t>(k * 31 + i * 7);
  if (length >= 2) {
    frame[0] = static_cast<std::uint8_t>(k);
    frame[1] = static_cast<std::uint8_t>(k >> 8);
  }
  return frame;
}

// Where a frame's length goes when the bytes before it end at `at` (in the
// next bank where its copy list of `list` bytes and first row do not fit in
// this one), and where its bytes laid out for the player end; nullopt when it
// cannot be laid out.
struct Place {
  std::size_t start = 0;
  std::size_t end = 0;
};
std::optional<Place> PlaceFrame(std::size_t at, const std::vector<std::uint8_t>& frame,
                                std::size_t list) {
  for (const std::size_t start : {at, (at / kvq::rom::kBankSize + 1) * kvq::rom::kBankSize}) {
    const std::size_t list_at = (start + 2) % kvq::rom::kBankSize;
    if (list_at + list >= kvq::rom::kBankSize) continue;  // the list and the frame in one bank
    const auto laid = kvq::rom::LaidOutFrame(frame, list_at + list);
    if (laid) return Place{start, start + 2 + list + laid->size()};
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kvq;
  using kvq::fuzz::Check;
  if (size < 3) return 0;
  rom::RomSettings settings;
  settings.loop = (data[0] & 1) != 0;
  settings.max_bytes = std::size_t{32 * 1024} << (data[1] % 8);
  settings.rate = *rom::ParseFrameRate(kRates[data[2] % kRates.size()]);
  std::vector<std::vector<std::uint8_t>> frames;
  for (std::size_t at = 3; at + 1 < size && frames.size() < kMaxFrames; at += 2) {
    // Up to a little past the longest frame the player takes.
    const std::size_t length =
        (data[at] | std::size_t{data[at + 1]} << 8) % (rom::kMaxFrameBytes + 16);
    frames.push_back(FrameBytes(frames.size(), length));
  }
  // A looping ROM's restart: frame k's picture unlike the first in a run of
  // tiles made from k (none, some or all 768), so that the record's size
  // decides which frames fit.
  rom::LoopPictures pictures;
  pictures.first.assign(rom::kPictureBytes, 0x35);
  for (std::size_t k = 0; k < frames.size(); ++k) {
    rom::TileSet unlike;
    for (std::size_t t = k * 97 % 800; t < unlike.size(); t += 1 + k % 3) unlike.set(t);
    pictures.unlike_first.push_back(k == 0 ? rom::TileSet() : unlike);
  }
  const Result<rom::RomImage> built = rom::BuildRom(frames, settings, &pictures);
  const std::vector<std::uint8_t> no_record;
  const auto record = [&](std::size_t n) {
    return settings.loop ? rom::LoopRecord(pictures, n) : no_record;
  };
  const std::span<const std::uint8_t> startup = rom::StartupBlock(settings.loop);
  const bool too_long = std::any_of(frames.begin(), frames.end(), [](const auto& frame) {
    return frame.size() > rom::kMaxFrameBytes;
  });
  std::size_t limit = rom::kMinRomBytes;
  while (limit * 2 <= settings.max_bytes) limit *= 2;
  // Every frame placed after the one before, and what each length says: up
  // to the next frame's (past the padding before it).
  std::vector<std::vector<std::uint8_t>> lists;
  for (std::size_t k = 0; k < frames.size(); ++k)
    lists.push_back(testing::CopyListOfFrame(frames, k));
  std::vector<Place> places;
  bool laid_out = true;
  for (std::size_t k = 0; k < frames.size() && laid_out; ++k) {
    const std::optional<Place> place =
        PlaceFrame(k == 0 ? startup.size() : places.back().end, frames[k], lists[k].size());
    laid_out = place.has_value();
    if (place) places.push_back(*place);
  }
  bool lengths_fit = laid_out;
  for (std::size_t k = 0; lengths_fit && k < places.size(); ++k) {
    const std::size_t next = k + 1 < places.size() ? places[k + 1].start : places[k].end;
    lengths_fit = next - places[k].start - 2 <= rom::kMaxFrameBytes;
  }
  if (!built.ok()) {
    // Refused only with no frames, a frame too long (as it is or laid out),
    // or a first frame that does not fit.
    Check(frames.empty() || too_long || !lengths_fit || places[0].end + record(1).size() > limit);
    return 0;
  }
  Check(lengths_fit);
  Check(!frames.empty() && !too_long);
  const rom::RomImage& image = built.value();
  Check(testing::RomShapeHolds(image.bytes));
  Check(image.bytes.size() <= limit);
  Check(image.bytes[rom::kFlagsOffset] == (settings.loop ? rom::kLoopFlag : 0));
  const std::optional<testing::RomLayout> layout = testing::ReadRomLayout(image.bytes);
  Check(layout.has_value());
  Check(image.frames >= 1 && image.frames <= frames.size());
  Check(layout->frame_count == image.frames);
  Check(layout->first == startup.size());
  std::size_t end = startup.size();
  for (std::size_t k = 0; k < image.frames; ++k) {
    Check(layout->starts[k] == places[k].start + 2);
    Check(testing::HoldsLaidOutFrame(layout->frames[k], frames[k], layout->starts[k], lists[k]));
    end = places[k].end;
  }
  // The loop record right after the last frame, with the second frame's
  // fields where there is one.
  rom::RestartFieldCounts fields{};
  if (settings.loop && image.frames >= 2)
    fields =
        rom::RestartFields(frames[1], (layout->starts[1] + rom::kCopyListMask) % rom::kBankSize);
  const std::vector<std::uint8_t> packed_record =
      settings.loop ? rom::LoopRecord(pictures, image.frames, fields) : no_record;
  Check(end + packed_record.size() <= image.bytes.size());
  Check(std::equal(packed_record.begin(), packed_record.end(),
                   image.bytes.begin() + static_cast<std::ptrdiff_t>(end)));
  // A frame is left out only when it would not fit with its record.
  if (image.frames < frames.size()) {
    Check(places[image.frames].end + record(image.frames + 1).size() > limit);
    Check(image.bytes_needed > image.bytes.size());
  }
  return 0;
}
