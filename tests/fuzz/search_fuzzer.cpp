// One run of any samples at any tolerance from -8 to 400, coded by the fast
// search and by the straightforward one: the run coder's outcome (width,
// StartState, codes, reconstruction, fields) and each quantizer's search on
// its own must be the same, and a search the fast one gave up on must fail.
//
// Input: a 2-byte little-endian tolerance (taken modulo 409, from -8), a
// byte of flags (bit 0: differential, bit 1: a luma run of 63 samples, else a
// chroma run of 7), the start value's integer part, then the samples' integer
// parts; missing samples repeat the bytes given (or the start value).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "compress/compressor.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using kvq::CodeSearch;
using kvq::fuzz::Check;

constexpr int kLowestTolerance = -8;
constexpr int kTolerances = 409;  // -8..400

struct Run {
  int tolerance = 0;
  kvq::RunMode mode = kvq::RunMode::kAbsolute;
  std::int32_t start = 0;
  std::vector<std::int32_t> samples;
};

Run RunOf(std::span<const std::uint8_t> input) {
  Run run;
  const unsigned raw = input.size() >= 2 ? (input[0] | input[1] << 8) : 0;
  run.tolerance = kLowestTolerance + static_cast<int>(raw % kTolerances);
  const std::uint8_t flags = input.size() >= 3 ? input[2] : 0;
  run.mode = (flags & 1) != 0 ? kvq::RunMode::kDifferential : kvq::RunMode::kAbsolute;
  const int n = (flags & 2) != 0 ? kvq::kLumaRunLength : kvq::kChromaRunLength;
  run.start = (input.size() >= 4 ? input[3] : 0x80) << 8;
  const std::span<const std::uint8_t> given = input.size() > 4 ? input.subspan(4) : input.first(0);
  for (int i = 0; i < n; ++i) {
    const int whole =
        given.empty() ? run.start >> 8 : given[static_cast<std::size_t>(i) % given.size()];
    run.samples.push_back(whole << 8);
  }
  return run;
}

struct Coded {
  int width = 0;
  int state = -1;
  std::vector<std::int32_t> samples;
  std::vector<std::uint8_t> codes;
  kvq::FieldList list;
};

Coded CodeWith(CodeSearch::Method method, const Run& run) {
  Coded coded;
  coded.samples = run.samples;
  coded.codes.assign(run.samples.size(), 0);
  kvq::RunCoder coder(run.tolerance, method);
  coded.width =
      coder.CodeRun(run.start, coded.samples, coded.codes, coded.state, coded.list, run.mode);
  return coded;
}

// The fields a list holds, as the bits it writes.
std::vector<std::uint8_t> BitsOf(const kvq::FieldList& list) {
  kvq::TileBitWriter bits;
  list.WriteTo(bits);
  const auto count = static_cast<std::uint8_t>(bits.bit_count());
  bits.PadToByte();
  std::vector<std::uint8_t> out(bits.output().begin(), bits.output().end());
  out.push_back(count);
  return out;
}

bool Passes(const kvq::StepTable& table, const Run& run, int state,
            const std::vector<std::uint8_t>& codes, const kvq::ErrorTest& test) {
  std::vector<std::int32_t> values(run.samples.size());
  kvq::ReconstructRun(table, codes, run.start, state, values);
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::int32_t e =
        values[i] > run.samples[i] ? values[i] - run.samples[i] : run.samples[i] - values[i];
    if (e >= test.sample_limit) return false;
    sum += e;
  }
  return sum < test.budget;
}

void CompareSearches(const kvq::StepTable& table, int window, const Run& run,
                     const kvq::ErrorTest& test) {
  CodeSearch fast(CodeSearch::Method::kFast);
  CodeSearch plain(CodeSearch::Method::kStraightforward);
  std::vector<std::uint8_t> fast_codes(run.samples.size()), plain_codes(run.samples.size());
  const int plain_state = plain.EncodeRun(table, run.samples, plain_codes, run.start, window);
  const int fast_state = fast.EncodeRun(table, run.samples, fast_codes, run.start, window);
  Check(fast_state == plain_state && fast_codes == plain_codes &&
        fast.committed_total() == plain.committed_total());
  const int within = fast.EncodeRunWithin(table, run.samples, fast_codes, run.start, window, test);
  if (within == CodeSearch::kFailsTest) {
    Check(!Passes(table, run, plain_state, plain_codes, test));
  } else {
    Check(within == plain_state && fast_codes == plain_codes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Run run = RunOf(std::span<const std::uint8_t>(data, size));
  const Coded fast = CodeWith(CodeSearch::Method::kFast, run);
  const Coded plain = CodeWith(CodeSearch::Method::kStraightforward, run);
  Check(fast.width == plain.width && fast.samples == plain.samples &&
        BitsOf(fast.list) == BitsOf(plain.list));
  if (fast.width > 0) Check(fast.state == plain.state && fast.codes == plain.codes);

  const int n = static_cast<int>(run.samples.size());
  const kvq::RunBudget budget = kvq::BudgetFor(run.tolerance, n, run.mode);
  CompareSearches(kvq::kStepTable2, kvq::kSearchWindow, run,
                  {budget.two_code, budget.sample_limit});
  CompareSearches(kvq::kStepTable4, kvq::kSearchWindow, run,
                  {budget.four_code, budget.sample_limit});
  // The 16-code search never stops early in the coder; any test will do.
  CompareSearches(kvq::kStepTable16, kvq::kSearchWindow16, run,
                  {budget.four_code, budget.sample_limit});
  return 0;
}
