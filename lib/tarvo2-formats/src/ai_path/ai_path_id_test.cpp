#include "lib/tarvo2-formats/src/ai_path/ai_path_id.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::formats::ai_path {
namespace {

TEST(AiPathId, ReadsBigEndianWordsAndRejectsOtherOffsets) {
  AiPathId id{};
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(i + 1);
  EXPECT_EQ(ai_path_id_word(id, 0), 0x01020304u);
  EXPECT_EQ(ai_path_id_word(id, 12), 0x0D0E0F10u);
  EXPECT_THROW((void)ai_path_id_word(id, 13), base::Panic);
}

}  // namespace
}  // namespace tarvo2::formats::ai_path