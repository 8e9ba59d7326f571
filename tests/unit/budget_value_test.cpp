// Budgets and frame rates as kvqpack's command line reads them: positive
// whole numbers (bytes with K or M), refused with a reason otherwise.
#include "run/budget_value.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace kvq {
namespace {

// One reading and its expected outcome. Zero can mark a refusal because no accepted budget is
// zero.
struct Case {
  const char* text;
  BudgetUnit unit;
  std::uint64_t value;  // 0: refused
  const char* reason;   // part of the refusal
};

// K is 1024 and M is 1048576, so 64K gives 65536 and 4M gives 4194304. The suffixes belong to
// bytes: 4K is refused as T-states. 2000000M is about 2.1e12, which would fit in 64 bits, so the
// limit tested lies below the type's own.
TEST(BudgetValue, PositiveWholeNumbersAndTheBytesSuffixes) {
  for (const Case& c : {
           Case{"285456", BudgetUnit::kTStates, 285456, ""},
           Case{"1", BudgetUnit::kBytes, 1, ""},
           Case{"64K", BudgetUnit::kBytes, 65536, ""},
           Case{"4M", BudgetUnit::kBytes, 4194304, ""},
           Case{"4m", BudgetUnit::kBytes, 4194304, ""},
           Case{"0", BudgetUnit::kTStates, 0, "above 0"},
           Case{"0K", BudgetUnit::kBytes, 0, "above 0"},
           Case{"-5", BudgetUnit::kBytes, 0, "whole number"},
           Case{"+5", BudgetUnit::kTStates, 0, "whole number"},
           Case{"1e3x", BudgetUnit::kTStates, 0, "whole number"},
           Case{"12q", BudgetUnit::kBytes, 0, "whole number"},
           Case{"4K", BudgetUnit::kTStates, 0, "whole number"},
           Case{"1.5", BudgetUnit::kBytes, 0, "whole number"},
           Case{"", BudgetUnit::kBytes, 0, "not a number"},
           Case{"K", BudgetUnit::kBytes, 0, "not a number"},
           Case{"99999999999999999999", BudgetUnit::kTStates, 0, "too large"},
           Case{"2000000M", BudgetUnit::kBytes, 0, "too large"},
       }) {
    SCOPED_TRACE(c.text);
    const BudgetReading r = ReadBudgetValue(c.text, c.unit);
    if (c.value != 0) {
      // The streamed text is evaluated only when the assertion fails, and then the variant holds
      // the refusal, so the get is valid.
      ASSERT_TRUE(std::holds_alternative<std::uint64_t>(r)) << std::get<std::string>(r);
      EXPECT_EQ(std::get<std::uint64_t>(r), c.value);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(r));
      EXPECT_NE(std::get<std::string>(r).find(c.reason), std::string::npos)
          << std::get<std::string>(r);
      // Besides the reason, a refusal must repeat the text it was given.
      EXPECT_NE(std::get<std::string>(r).find(QuotedValue(c.text)), std::string::npos);
    }
  }
}

// A trailing point is accepted (7.) but a lone point is not. Both ends of the range are checked: 0
// and 61 are refused, 60 passes. Five decimals (12.34567) are refused, while the next test accepts
// four (60.0000).
TEST(BudgetValue, FrameRatesAboveZeroUpToSixty) {
  for (const auto& [text, value] :
       {std::pair{"12.5", 12.5}, std::pair{"25", 25.0}, std::pair{"1.3", 1.3},
        std::pair{"60", 60.0}, std::pair{"0.5", 0.5}, std::pair{"7.", 7.0}}) {
    SCOPED_TRACE(text);
    const RateReading r = ReadFrameRate(text);
    ASSERT_TRUE(std::holds_alternative<double>(r)) << std::get<std::string>(r);
    EXPECT_DOUBLE_EQ(std::get<double>(r), value);
  }
  for (const char* text :
       {"0", "0.0", "-5", "1e3x", "12q", "", ".", "1.2.3", "61", "1e1", "12.34567"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(std::holds_alternative<std::string>(ReadFrameRate(text)));
  }
}

// The fraction kvqrom's schedule is made of, in lowest terms.
TEST(BudgetValue, FrameRatesAsFractions) {
  // Leading and trailing zeros must not show in the result: 012.50 is 1250/100, which reduces to
  // 25/2. 29.97 is 2997/100, already in lowest terms.
  for (const auto& [text, numerator, denominator] :
       {std::tuple{"12.5", 25u, 2u}, std::tuple{"25", 25u, 1u}, std::tuple{"29.97", 2997u, 100u},
        std::tuple{"7.", 7u, 1u}, std::tuple{"0.5", 1u, 2u}, std::tuple{"60.0000", 60u, 1u},
        std::tuple{"012.50", 25u, 2u}}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(std::holds_alternative<double>(ReadFrameRate(text)));
    const RateFraction f = FrameRateFraction(text);
    EXPECT_EQ(f.numerator, numerator);
    EXPECT_EQ(f.denominator, denominator);
  }
}

}  // namespace
}  // namespace kvq
