// Adaptive delta quantizers: reconstruction of a run from its codes and the
// windowed search that chooses them.
//
// Sample values are 8.8 fixed point whose integer part carries 2v + 128 for a
// picture value or difference v. Reconstruction adds the table's delta and
// keeps bits 8..15, so it wraps modulo 256 and never clamps.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "quantizer/step_table.h"

namespace kvq {

inline constexpr std::int32_t kValueMask = 0xFF00;

// Values after `start` for each code (the start value itself is not emitted).
void ReconstructRun(const StepTable& table, std::span<const std::uint8_t> codes,
                    std::int32_t start, int start_state, std::span<std::int32_t> out);

// Workspace of the code search. At each sample it looks `window` samples ahead,
// finds the code sequence of least squared error (the one visited last in
// ascending code order among equals) and commits its first code.
class CodeSearch {
 public:
  static constexpr int kMaxSamples = 256;
  static constexpr int kMaxWindow = 32;
  static constexpr int kMaxWindow16 = 16;
  static constexpr int kTrialLength = 7;

  // Chooses the StartState (lowest among equal trial totals) and writes
  // samples.size() codes. Needs 7 <= samples.size() <= 256 and a window of
  // 1..32 (1..16 for the 16-code quantizer).
  int EncodeRun(const StepTable& table, std::span<const std::int32_t> samples,
                std::span<std::uint8_t> codes_out, std::int32_t start, int window);

  // One pass from `state` over `count` samples, leaving the codes and the
  // committed total behind. Exposed for tests.
  void SearchCodes(const StepTable& table, const std::int32_t* samples, int state, int count);

  double committed_total() const { return committed_total_; }
  std::int32_t code(int i) const { return codes_[i]; }
  void set_start(std::int32_t start) { start_ = start; }
  void set_window(int window) { window_ = window; }

 private:
  struct SearchNode {
    int code = 0;
    std::int32_t value = 0;
    int state = 0;
    std::uint64_t error = 0;
  };

  std::uint64_t InitialBound(const StepTable& table, const std::int32_t* samples, int depth) const;

  std::int32_t start_ = 0;
  std::int32_t value_ = 0;
  int state_ = 0;
  int window_ = 1;
  double committed_total_ = 0.0;
  std::array<std::int32_t, kMaxSamples> codes_{};
  std::array<SearchNode, kMaxWindow> nodes_{};
};

}  // namespace kvq
