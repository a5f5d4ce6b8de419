#include "lib/tarvo2-update/src/code_entry/code_entry_keys.hpp"

#include <gtest/gtest.h>

namespace tarvo2::update::code_entry {
namespace {

TEST(ValidCodeTextKey, EachAcceptedCodeHasItsMessage) {
  EXPECT_EQ(valid_code_text_key(AcceptedCode::kGrobek), "ID_VALID_CODE_CHEAT_GROBEK");
  EXPECT_EQ(valid_code_text_key(AcceptedCode::kStereoscopy), "ID_VALID_CODE_CHEAT_STEREOSCOPY");
  EXPECT_EQ(valid_code_text_key(AcceptedCode::kStreetSweeper), "ID_VALID_CODE_CHEAT_STREETSWEEPER");
}

}  // namespace
}  // namespace tarvo2::update::code_entry
