// What is off about a frame's input, for the command line to report.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kvq {

// An S12 input in the command line's language: another format's signature
// (PNG, JPEG, GIF, BMP), a header other than FE 00 00 FF BF 00 00, or a size
// other than 49159 or 54279 bytes (192 or 212 rows). The compressor reads
// any file all the same.
std::optional<std::string> S12InputProblem(std::span<const std::uint8_t> data,
                                           std::uint64_t file_size);

}  // namespace kvq
