/*
 * Turns RGB frames into S12 bytes one pixel group at a time, and back. A group is chosen, packed
 * at its first pixel's offset and, when dithering, shown again as RGB to measure the error owed to
 * later groups. That debt ties a frame's groups to their order, left to right and top to bottom,
 * while separate frames share nothing and can run in parallel.
 */
#include "picture/frame_convert.h"

#include <algorithm>

#include "common/worker_pool.h"

namespace kvq::picture {

namespace {

constexpr int kGroupsPerRow = kFrameWidth / kGroupPixels;

// Floyd-Steinberg weights in sixteenths.
constexpr int kRightShare = 7;
constexpr int kBelowLeftShare = 3;
constexpr int kBelowShare = 5;
constexpr int kBelowRightShare = 1;
constexpr int kShareUnit = 16;

// Sixteenths to the nearest whole value, halves upward: -24 shifts to -16 and gives -1; -25 shifts
// to -17, which divides to -1 and is lowered to -2 by its negative remainder.
constexpr int RoundShare(int sum) {
  const int shifted = sum + kShareUnit / 2;
  return shifted / kShareUnit - (shifted % kShareUnit < 0);  // floor division
}

GroupChoice ChooseGroup(const GroupTarget& target, GroupMethod method) {
  return method == GroupMethod::kExact ? BestGroupExact(target) : BestGroupBaseline(target);
}

// Error still owed to each pixel of this row and the next, in sixteenths, per channel.
struct DiffusionRows {
  std::array<Rgb, kFrameWidth> here{};
  std::array<Rgb, kFrameWidth> below{};

  void NextRow() {
    here = below;
    // Without this the same debts would be paid again one row later.
    below.fill({});
  }
  static void Add(Rgb& to, const Rgb& error, int share) {
    to.r += error.r * share;
    to.g += error.g * share;
    to.b += error.b * share;
  }
  void Spread(int x, const Rgb& error) {
    // Shares falling outside the picture are dropped; elsewhere the four add up to the whole
    // error.
    if (x + kGroupPixels < kFrameWidth) Add(here[x + kGroupPixels], error, kRightShare);
    if (x > 0) Add(below[x - 1], error, kBelowLeftShare);
    Add(below[x], error, kBelowShare);
    if (x + 1 < kFrameWidth) Add(below[x + 1], error, kBelowRightShare);
  }
  Rgb Target(int x, const Rgb& source) const {
    const Rgb& owed = here[x];
    // A source of 250 owed 160 sixteenths asks for 260 and gets 255; the other 5 are lost, as the
    // error is later measured from this clamped target.
    return {std::clamp(source.r + RoundShare(owed.r), 0, 255),
            std::clamp(source.g + RoundShare(owed.g), 0, 255),
            std::clamp(source.b + RoundShare(owed.b), 0, 255)};
  }
};

}  // namespace

S12File ImportFrame(const RgbImage& frame, Dither dither, GroupMethod method) {
  S12File file(kS12FileSize, 0);
  std::copy(kS12Header.begin(), kS12Header.end(), file.begin());
  DiffusionRows diffusion;
  const bool diffuse = dither == Dither::kFloydSteinberg;
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int g = 0; g < kGroupsPerRow; ++g) {
      const int x0 = g * kGroupPixels;
      GroupTarget target;
      for (int i = 0; i < kGroupPixels; ++i) {
        const Rgb source = frame.Get(x0 + i, y);
        target[i] = diffuse ? diffusion.Target(x0 + i, source) : source;
      }
      const GroupChoice choice = ChooseGroup(target, method);
      PackGroup(choice.group, file.data() + PixelOffset(x0, y));
      if (!diffuse) continue;
      for (int i = 0; i < kGroupPixels; ++i) {
        const Rgb shown = YjkToRgb(choice.group.y[i], choice.group.j, choice.group.k);
        diffusion.Spread(x0 + i,
                         {target[i].r - shown.r, target[i].g - shown.g, target[i].b - shown.b});
      }
    }
    if (diffuse) diffusion.NextRow();
  }
  return file;
}

void ParallelFor(int count, int threads, const std::function<void(int)>& task) {
  // One worker even for no tasks, and never more workers than tasks.
  WorkerPool pool(std::clamp(ResolveThreadCount(threads), 1, std::max(count, 1)));
  pool.Run(count, [&](int /*worker*/, int i) { task(i); });
}

std::vector<S12File> ImportFrames(std::span<const RgbImage> frames, Dither dither, int threads,
                                  GroupMethod method) {
  // Sized beforehand, so each task writes only its own element and needs no lock.
  std::vector<S12File> files(frames.size());
  ParallelFor(static_cast<int>(frames.size()), threads,
              [&](int i) { files[i] = ImportFrame(frames[i], dither, method); });
  return files;
}

RgbImage RenderS12(std::span<const std::uint8_t> file) {
  RgbImage image = RgbImage::Frame();
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; x += kGroupPixels) {
      std::array<std::uint8_t, kGroupPixels> bytes{};
      // Fetched byte by byte, since a short file may end inside a group.
      for (int i = 0; i < kGroupPixels; ++i) bytes[i] = PixelByte(file, x + i, y);
      const YjkGroup group = UnpackGroup(bytes.data());
      for (int i = 0; i < kGroupPixels; ++i) {
        image.Set(x + i, y, YjkToRgb(group.y[i], group.j, group.k));
      }
    }
  }
  return image;
}

}  // namespace kvq::picture
