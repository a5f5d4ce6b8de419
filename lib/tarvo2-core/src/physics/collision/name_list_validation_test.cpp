#include "lib/tarvo2-core/src/physics/collision/name_list_validation.hpp"

#include <gtest/gtest.h>

namespace tarvo2::core::physics::collision {
namespace {

using namespace std::string_view_literals;

TEST(NameListValidation, ReportsTheFirstFailureInListOrder) {
  struct Case {
    const char* name;
    std::vector<std::string_view> names;
    const char* failure;  // empty: passes
  };
  const Case cases[] = {
      {"empty list", {}, ""},
      {"one empty name", {""}, ""},
      {"two empty names", {"", ""}, R"(NameDuplicate { earlier: "", later: "", list: 2 })"},
      {"case-only difference",
       {"HasIntent", "Jump", "hasintent"},
       R"(NameDuplicate { earlier: "HasIntent", later: "hasintent", list: 2 })"},
      {"non-letter byte differs", {"a_b", "a-b", "A[", "a{"}, ""},
      // 0xC0 and 0xE0 are a capital and small letter in a single-byte code
      // page, but not ASCII letters.
      {"letters outside A-Z", {"\xC0x", "\xE0x"}, ""},
      {"NUL before the duplicate check",
       {"Go", "g\0"sv, "GO"},
       R"(NameContainsNul { name: "g\0", list: 2 })"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = validate_name_list(2, c.names);
    if (std::string_view(c.failure).empty()) {
      EXPECT_TRUE(result.ok()) << result.error().message();
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message(), c.failure);
    }
  }
}

TEST(NameListValidation, NulInALaterDuplicateIsReportedAsNul) {
  auto result = validate_name_list(0, {"Ab", "ab\0"sv});
  ASSERT_FALSE(result.ok());
  const auto& nul = std::get<NameContainsNul>(result.error().error);
  EXPECT_EQ(nul.name, "ab\0"sv);
  EXPECT_EQ(nul.list, 0);
}

TEST(NameListValidation, ListsAreCheckedSeparately) {
  EXPECT_TRUE(validate_name_list(0, {"HasIntent"}).ok());
  EXPECT_TRUE(validate_name_list(1, {"hasintent"}).ok());
}

}  // namespace
}  // namespace tarvo2::core::physics::collision
