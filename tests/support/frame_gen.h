// Synthetic S12 frames of chosen character, for tests, benchmarks and the demo.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvq::framegen {

enum class Scene {
  kBlack,         // all zero: Y = 0, chroma 0
  kStill,         // one smooth picture, the same every frame
  kMovingShapes,  // a gradient with a box and a disc that move
  kNoise,         // random bytes, new every frame
  kFlashes,       // the still picture alternating with a bright flat frame
  kPan,           // a window moving across a larger picture with edges and fine texture
};

std::string_view SceneName(Scene scene);

// One 49159-byte S12 file (header plus 192 rows) for frame `number`.
std::vector<std::uint8_t> MakeS12Frame(Scene scene, int number, std::uint32_t seed = 1);

// Writes base0000.s12 .. base(count-1).s12; returns the first file's name.
std::string WriteS12Sequence(const std::string& base, Scene scene, int count,
                             std::uint32_t seed = 1);

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace kvq::framegen
