// The three adaptive delta quantizers as the streams name them: how many codes
// each has, how wide a code and a StartState field are, and the selector that
// picks it. The step tables, the coders, the transcoder and the decoder all
// read these rows; none keeps its own copy.
//
//   quantizer  codes  code bits  StartState bits  states  selector
//   2-code     2      1          5                32      "10"
//   4-code     4      2          4                16      "0"
//   16-code    16     4          4                16      "11"
//
// Every value that fits a field names a valid entry: a code field holds any of
// the codes, a StartState field any of the states.
#pragma once

#include <cstdint>

namespace kvq {

enum class QuantizerKind : std::uint8_t { k2Code, k4Code, k16Code };

struct QuantizerFormat {
  QuantizerKind kind;
  int codes;          // N
  int code_bits;      // width of one code field
  int state_bits;     // width of a StartState field
  int selector;       // as it appears in the stream,
  int selector_bits;  // most significant bit first

  constexpr int States() const { return 1 << state_bits; }
  // Bits of a run coded with this quantizer after its flat flag: selector,
  // StartState and one code per following sample.
  constexpr int RunBits(int following_samples) const {
    return selector_bits + state_bits + following_samples * code_bits;
  }
};

inline constexpr QuantizerFormat k2CodeQuantizer{QuantizerKind::k2Code, 2, 1, 5, 0b10, 2};
inline constexpr QuantizerFormat k4CodeQuantizer{QuantizerKind::k4Code, 4, 2, 4, 0b0, 1};
inline constexpr QuantizerFormat k16CodeQuantizer{QuantizerKind::k16Code, 16, 4, 4, 0b11, 2};

static_assert(k2CodeQuantizer.codes == 1 << k2CodeQuantizer.code_bits &&
              k4CodeQuantizer.codes == 1 << k4CodeQuantizer.code_bits &&
              k16CodeQuantizer.codes == 1 << k16CodeQuantizer.code_bits);

// The quantizer a selector names, read one bit at a time: "0" 4-code, "10"
// 2-code, "11" 16-code.
template <typename ReadBit>
constexpr const QuantizerFormat& ReadSelector(ReadBit&& read_bit) {
  if (read_bit() == 0) return k4CodeQuantizer;
  return read_bit() == 0 ? k2CodeQuantizer : k16CodeQuantizer;
}

}  // namespace kvq
