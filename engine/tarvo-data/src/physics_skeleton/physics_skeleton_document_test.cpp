#include "engine/tarvo-data/src/physics_skeleton/physics_skeleton_document.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

namespace tarvo::data::physics_skeleton {
namespace {

using ::testing::HasSubstr;

std::string words(std::size_t count, std::string_view last = "7") {
  std::string out = "[";
  for (std::size_t i = 0; i + 1 < count; ++i) out += fmt::format("{},", i);
  return out + std::string(last) + "]";
}

std::string document(std::string_view bone) {
  return fmt::format(
      R"({{"version":1,"source_sha256":"ab","skeletons":[{{"name":"S","source_offset":4294967297,"bones":[{}]}}]}})",
      bone);
}

TEST(PhysicsSkeletonDocument, ReadsSkeletonsAndBones) {
  const auto parsed = parse_physics_skeletons(document(
      fmt::format(R"({{"name":"b","source_offset":3,"words":{}}})", words(28, "4294967295"))));
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->skeletons.size(), 1u);
  const PhysicsSkeleton& s = parsed->skeletons[0];
  EXPECT_EQ(s.source_offset, 4294967297u);
  ASSERT_EQ(s.bones.size(), 1u);
  EXPECT_EQ(s.bones[0].words[1], 1u);
  EXPECT_EQ(s.bones[0].words[27], 4294967295u);

  const auto empty = parse_physics_skeletons(R"({"version":1,"source_sha256":"","skeletons":[]})");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->skeletons.empty());
}

TEST(PhysicsSkeletonDocument, RejectsMalformedRecords) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {document(fmt::format(R"({{"name":"b","source_offset":3,"words":{}}})", words(27))),
       "invalid length 27, expected an array of length 28"},
      {document(fmt::format(R"({{"name":"b","source_offset":3,"words":{}}})", words(29))),
       "trailing characters"},
      {document(
           fmt::format(R"({{"name":"b","source_offset":3,"words":{}}})", words(28, "4294967296"))),
       "invalid value: integer `4294967296`, expected u32"},
      {document(fmt::format(R"({{"name":"b","source_offset":3,"extra":1,"words":{}}})", words(28))),
       "unknown field `extra`, expected one of `name`, `source_offset`, `words`"},
      {document(R"({"name":"b","words":[]})"), "invalid length 0, expected an array of length 28"},
      {document(fmt::format(R"({{"name":"b","words":{}}})", words(28))),
       "missing field `source_offset`"},
      {R"({"version":-1,"source_sha256":"","skeletons":[]})", "invalid type: integer `-1`"},
      {R"({"version":1,"source_sha256":"","skeletons":[],"x":0})", "unknown field `x`"},
      {R"(["1","",[]])", "invalid type: string \"1\", expected u32"},
      {R"([1,""])", "invalid length 2, expected struct File with 3 elements"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_physics_skeletons(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_THAT(parsed.error(), HasSubstr(c.message)) << c.text;
  }
}

}  // namespace
}  // namespace tarvo::data::physics_skeleton
