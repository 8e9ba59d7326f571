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

#include "format/step_table.h"

namespace kvq {

inline constexpr std::int32_t kValueMask = 0xFF00;

// Values after `start` for each code (the start value itself is not emitted).
void ReconstructRun(const StepTable& table, std::span<const std::uint8_t> codes, std::int32_t start,
                    int start_state, std::span<std::int32_t> out);

// What a run coder will require of a run's reconstruction: every error
// strictly below `sample_limit` and their sum strictly below `budget` (8.8).
struct ErrorTest {
  std::int32_t budget;
  std::int32_t sample_limit;
};

// Workspace of the code search. At each sample it looks `window` samples ahead,
// finds the code sequence of least squared error (the one visited last in
// ascending code order among equals) and commits its first code.
//
// Two methods give the same codes: the straightforward depth-first walk over
// 8.8 values, and a fast one that works on integer parts with the window
// depth known at compile time. The fast one applies when every sample is a
// whole number in 0..255 (as all of the coder's are) and the window is at
// most kMaxFastWindow; otherwise the straightforward walk runs.
class CodeSearch {
 public:
  static constexpr int kMaxSamples = 256;
  static constexpr int kMaxWindow = 32;
  static constexpr int kMaxWindow16 = 16;
  static constexpr int kMaxFastWindow = 8;
  static constexpr int kTrialLength = 7;
  static constexpr int kMaxStates = 32;
  static constexpr int kFailsTest = -1;

  enum class Method { kFast, kStraightforward };

  explicit CodeSearch(Method method = Method::kFast) : method_(method) {}
  Method method() const { return method_; }

  // Chooses the StartState (lowest among equal trial totals) and writes
  // samples.size() codes. Needs 7 <= samples.size() <= 256 and a window of
  // 1..32 (1..16 for the 16-code quantizer).
  int EncodeRun(const StepTable& table, std::span<const std::int32_t> samples,
                std::span<std::uint8_t> codes_out, std::int32_t start, int window);

  // The same, except that the fast method may stop as soon as the codes it
  // would write are certain to fail `test`, and then returns kFailsTest.
  // Otherwise the StartState and codes are exactly those of EncodeRun (they
  // may still fail the test; the caller checks).
  int EncodeRunWithin(const StepTable& table, std::span<const std::int32_t> samples,
                      std::span<std::uint8_t> codes_out, std::int32_t start, int window,
                      const ErrorTest& test);

  // One pass from `start` in `state` over `count` samples (1..256), looking
  // `window` samples ahead (1..32, fewer near the end), leaving the codes and
  // the committed total behind.
  void SearchCodes(const StepTable& table, const std::int32_t* samples, int state, int count,
                   std::int32_t start, int window);

  double committed_total() const { return committed_total_; }
  std::int32_t code(int i) const { return codes_[i]; }

 private:
  struct SearchNode {
    int code = 0;
    std::int32_t value = 0;
    int state = 0;
    std::uint64_t error = 0;
  };

  // When a fast pass may stop, in integer parts (whole units, squared for totals).
  struct PassLimits {
    static constexpr std::uint64_t kNone = UINT64_MAX;
    std::uint64_t most_total = kNone;        // the committed total must stay at or below this
    std::uint32_t error_limit = UINT32_MAX;  // a committed error must stay below this
    std::uint32_t sum_limit = UINT32_MAX;    // and so must the sum of committed errors
  };

  int Encode(const StepTable& table, std::span<const std::int32_t> samples,
             std::span<std::uint8_t> codes_out, std::int32_t start, int window,
             const ErrorTest* test);
  int EncodeStraightforward(const StepTable& table, std::span<const std::int32_t> samples,
                            std::span<std::uint8_t> codes_out, std::int32_t start, int window);
  int EncodeFast(const StepTable& table, int len, std::span<std::uint8_t> codes_out,
                 std::int32_t start, int window, const ErrorTest* test);
  void TrialLowerBounds(const StepTable& table, std::int32_t start,
                        std::array<std::uint32_t, kMaxStates>& lower) const;
  static bool WholeSamples(const std::int32_t* samples, int count);
  bool FastPathApplies(const StepTable& table, const std::int32_t* samples, int count,
                       int window) const;
  void SearchStraightforward(const StepTable& table, const std::int32_t* samples, int state,
                             int count, std::int32_t start, int window);
  // Where a fast pass stood at the start of its last step, the one whose
  // window reaches the end of a StartState trial, with that window's least
  // path: its first code and the codes carried on after it.
  struct PassPoint {
    int i = 0;
    int value = 0;
    int state = 0;
    std::uint64_t committed = 0;
    int first_code = 0;
    std::array<std::uint8_t, kMaxFastWindow> carried{};
    int carried_length = 0;
    bool carried_of_no_error = false;
    int carried_end_state = 0;
  };
  // Over whole_samples_; false when the pass stopped at one of the limits.
  // With `keep`, the pass's last step is kept there; with `from`, the pass
  // goes on from such a step of a pass over the same samples from the same
  // start and state, whose codes before it are in codes_ already.
  bool SearchFast(const StepTable& table, int state, int count, std::int32_t start, int window,
                  const PassLimits& limits, PassPoint* keep = nullptr,
                  const PassPoint* from = nullptr);

  Method method_;
  double committed_total_ = 0.0;
  std::uint64_t committed_units_ = 0;  // the fast pass's total, in whole units squared
  std::array<std::int32_t, kMaxSamples> codes_{};
  std::array<SearchNode, kMaxWindow> nodes_{};
  std::array<std::uint8_t, kMaxSamples> whole_samples_{};
  std::array<PassPoint, kMaxStates> trial_points_{};  // each StartState trial's last step
};

}  // namespace kvq
