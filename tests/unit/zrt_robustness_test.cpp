// Random byte strings through the transcoder and the decoder. Every string is
// some KVQ stream and some ZRT stream; the readers must stay inside their
// spans (the sanitizer build watches) and agree with the reference KVQ reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "decode/decoder.h"
#include "format/zrt_format.h"
#include "tests/support/frame_gen.h"
#include "tests/support/kvq_reader.h"
#include "transcode/transcoder.h"

namespace kvq {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kStreams = 300;
constexpr int kCheckedStreams = 48;  // also decoded by the reference KVQ reader
constexpr std::uint32_t kSeed = 0x5EED2A7;

// Lengths from empty to beyond the 65536-byte stream buffer of the format.
std::size_t RandomLength(std::mt19937& random, int i) {
  switch (i % 4) {
    case 0:
      return random() % 24;
    case 1:
      return random() % 400;
    case 2:
      return random() % 45000;
    default:
      return 65536 + random() % (70000 - 65536 + 1);
  }
}

// Uniform bytes, or bytes with few one bits (changed tiles, 4-code runs) or
// many (unchanged tiles, 16-code runs); four bytes per draw.
void FillRandom(std::mt19937& random, int character, Bytes& stream) {
  for (std::size_t i = 0; i < stream.size(); i += 4) {
    std::uint32_t word = random();
    if (character == 1) word &= random() & random();
    if (character == 2) word |= random();
    for (std::size_t k = i; k < std::min(i + 4, stream.size()); ++k, word >>= 8) {
      stream[k] = static_cast<std::uint8_t>(word);
    }
  }
}

// Exactly sized, so a read past the end is a sanitizer error, not a zero.
Bytes RandomStream(std::mt19937& random, int i) {
  Bytes stream(RandomLength(random, i));
  FillRandom(random, (i / 4) % 3, stream);
  return stream;
}

std::unique_ptr<FrameImage> PictureFrame() {
  const Bytes picture = framegen::MakeS12Frame(framegen::Scene::kMovingShapes, 0);
  auto image = std::make_unique<FrameImage>();
  std::copy(picture.begin(), picture.end(), image->bytes.begin());
  return image;
}

bool RowsBelowThePictureAreZero(const FrameImage& image) {
  return std::all_of(image.bytes.begin() + kS12FileSize, image.bytes.end(),
                     [](std::uint8_t v) { return v == 0; });
}

bool SamePixels(const FrameImage& a, const FrameImage& b) {
  return std::equal(a.bytes.begin() + kS12HeaderSize, a.bytes.end(),
                    b.bytes.begin() + kS12HeaderSize);
}

TEST(Robustness, RandomStreamsStayInsideTheirBounds) {
  std::mt19937 random(kSeed);
  auto transcoder = std::make_unique<Transcoder>();
  auto reference = PictureFrame();
  auto decoded = std::make_unique<FrameImage>();
  for (int i = 0; i < kStreams; ++i) {
    SCOPED_TRACE(i);
    const Bytes stream = RandomStream(random, i);

    // As KVQ: a ZRT no longer than the largest frame, read from the KVQ's
    // first bytes only.
    const std::size_t zrt_length = transcoder->TranscodeFrame(stream).size();
    ASSERT_LE(zrt_length, zrt::kMaxFrameBytes);
    ASSERT_EQ(zrt_length, transcoder->kvq_bytes_read());

    // As ZRT: some image, inside the bounds of a frame.
    const std::size_t position = DecodeFrame(stream, *reference, *decoded);
    ASSERT_LE(position, zrt::kMaxFrameBytes);
    ASSERT_TRUE(std::equal(kS12Header.begin(), kS12Header.end(), decoded->bytes.begin()));
    ASSERT_TRUE(RowsBelowThePictureAreZero(*decoded));
    // Chain the frames so differential runs meet varied references.
    reference->CopyFrom(*decoded);
  }
}

TEST(Robustness, TranscodedRandomStreamsDecodeLikeTheKvq) {
  std::mt19937 random(kSeed + 1);
  auto transcoder = std::make_unique<Transcoder>();
  auto reference = PictureFrame();
  auto from_kvq = std::make_unique<FrameImage>();
  auto from_zrt = std::make_unique<FrameImage>();
  for (int i = 0; i < kCheckedStreams; ++i) {
    SCOPED_TRACE(i);
    const Bytes kvq = RandomStream(random, i);
    const std::span<const std::uint8_t> zrt_span = transcoder->TranscodeFrame(kvq);
    const Bytes zrt(zrt_span.begin(), zrt_span.end());

    // Same bits, so as long as the KVQ bits rounded up to whole bytes.
    const testing::KvqFrameInfo info = testing::DecodeKvqFrame(kvq, *reference, *from_kvq);
    ASSERT_EQ(zrt.size(), (info.bits + 7) / 8);
    // The decoder reads exactly the ZRT's bytes and builds the KVQ's image.
    ASSERT_EQ(DecodeFrame(zrt, *reference, *from_zrt), zrt.size());
    ASSERT_TRUE(SamePixels(*from_zrt, *from_kvq));
    reference->CopyFrom(*from_zrt);
  }
}

}  // namespace
}  // namespace kvq
