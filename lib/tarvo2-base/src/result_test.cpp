#include "lib/tarvo2-base/src/result.hpp"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace tarvo2::base {
namespace {

enum class ParseError { kEmpty, kBadDigit };

Result<int, ParseError> parse_digit(const std::string& s) {
  if (s.empty()) return Err(ParseError::kEmpty);
  if (s[0] < '0' || s[0] > '9') return Err(ParseError::kBadDigit);
  return s[0] - '0';
}

struct WrappedError {
  ParseError inner;
  WrappedError(ParseError e) : inner(e) {}  // NOLINT: held failures convert implicitly
};

Result<int, WrappedError> sum_digits(const std::string& a, const std::string& b) {
  const int x = TARVO2_TRY(parse_digit(a));
  const int y = TARVO2_TRY(parse_digit(b));
  return x + y;
}

TEST(Result, HoldsValueOrError) {
  auto ok = parse_digit("7");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 7);
  auto bad = parse_digit("x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), ParseError::kBadDigit);
  EXPECT_EQ(bad.value_or(-1), -1);
}

TEST(Result, TryPropagatesAndConvertsTheFailure) {
  EXPECT_EQ(*sum_digits("2", "3"), 5);
  auto failed = sum_digits("2", "");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().inner, ParseError::kEmpty);
}

TEST(Result, WrongSideAccessPanics) {
  auto ok = parse_digit("1");
  EXPECT_THROW((void)ok.error(), Panic);
  auto bad = parse_digit("");
  EXPECT_THROW((void)bad.value(), Panic);
}

TEST(Result, MoveOnlyValuesAndVoidResults) {
  Result<std::unique_ptr<int>, ParseError> owned = std::make_unique<int>(4);
  std::unique_ptr<int> taken = std::move(owned).value();
  EXPECT_EQ(*taken, 4);

  Result<void, ParseError> done = Ok{};
  EXPECT_TRUE(done);
  Result<void, ParseError> failed = Err(ParseError::kEmpty);
  EXPECT_EQ(failed.error(), ParseError::kEmpty);
}

}  // namespace
}  // namespace tarvo2::base
