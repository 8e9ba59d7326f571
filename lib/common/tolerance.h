// The compressor's error bound as the front ends hand it over: a number, read
// once per run. Only a front end with a text box turns text into it.
#pragma once

namespace kvq {

inline constexpr int kDefaultTolerance = 8;  // the dialog's box is preset to "8"
// From about 342 on every threshold, budget and sample limit already accepts
// any error; beyond this bound (3 * tolerance * 63 * 256) would overflow.
inline constexpr int kMaxToleranceMagnitude = 44384;

}  // namespace kvq
