// A KVQ or ZRT stream read back field by field, for people: kvqdump prints
// it, and the golden test names the first field where an output changed.
// Both formats carry the same fields in the same order, so their dumps line
// up; only the positions differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kvq::dump {

enum class StreamKind { kKvq, kZrt };

// Where a field starts: the byte, and within a bit-packed byte the bit (7 is
// the first one); code bytes are whole, with no bit.
struct Position {
  std::size_t byte = 0;
  int bit = -1;
};

struct Field {
  int tile = 0;
  int run = -1;  // -1 the tile's own fields, 0..3 chroma columns, 4 the luma run
  std::string name;
  std::string value;  // as printed, the meaning after the number where it helps
  Position at;
};

inline constexpr int kLumaRun = 4;

// Every field of the 768 tiles; bits past the end read as zero, as every
// reader of these streams takes them.
std::vector<Field> ReadFields(std::span<const std::uint8_t> stream, StreamKind kind);

// One line: tile number and place, run, position, field name and value.
std::string FieldLine(const Field& field);

// Bytes the 768 tiles take, as the readers count them.
std::size_t FrameBytes(std::span<const std::uint8_t> stream, StreamKind kind);

// Empty when the two streams are the same bytes; else the first field that
// differs, with the fields before it in its tile, or the first differing byte
// where every field agrees (bytes after the last tile).
std::string FirstDifference(std::span<const std::uint8_t> expected,
                            std::span<const std::uint8_t> actual, StreamKind kind);

// The same for two S12 files: the first differing byte as a pixel of a tile,
// its Y and chroma bits.
std::string FirstS12Difference(std::span<const std::uint8_t> expected,
                               std::span<const std::uint8_t> actual);

}  // namespace kvq::dump
