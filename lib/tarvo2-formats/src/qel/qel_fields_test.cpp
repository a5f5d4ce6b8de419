#include "lib/tarvo2-formats/src/qel/qel_fields.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tarvo2::formats::qel {
namespace {

using Bytes = std::vector<std::uint8_t>;

QelAssetError error_of(const auto& result) { return result.error(); }

TEST(QelFields, ReadsTextsThroughOffsetWords) {
  // word 8 -> "ab", then a zero word.
  const Bytes data = {0, 0, 0, 8, 0, 0, 0, 0, 'a', 'b', 0};
  EXPECT_EQ(read_qel_string_field(data, 0).value(), "ab");
  EXPECT_EQ(read_qel_string_field(data, 4).value(), "");
  EXPECT_EQ(read_qel_string_at(data, 9).value(), "b");
  EXPECT_EQ(read_qel_string_at(data, 10).value(), "");
  EXPECT_EQ(read_qel_string_at(data, 0).value(), "");
}

TEST(QelFields, ReportsTextsThatRunOffOrAreNotUtf8) {
  const Bytes data = {0, 0, 0, 9, 'x', 0xC3, 0x28, 0, 'y'};
  EXPECT_EQ(error_of(read_qel_string_at(data, 9)), (QelAssetError{QelAssetError::UnterminatedString{9}}));
  EXPECT_EQ(error_of(read_qel_string_at(data, 8)), (QelAssetError{QelAssetError::UnterminatedString{8}}));
  EXPECT_EQ(error_of(read_qel_string_at(data, 10)), (QelAssetError{QelAssetError::Bounds{10, 1}}));
  EXPECT_EQ(error_of(read_qel_string_at(data, 5)), (QelAssetError{QelAssetError::InvalidUtf8{5}}));
  EXPECT_EQ(error_of(read_qel_string_field(data, 6)), (QelAssetError{QelAssetError::Bounds{6, 4}}));
  EXPECT_EQ(error_of(read_qel_string_field(data, ~std::uint64_t{0} - 1)),
            (QelAssetError{QelAssetError::Overflow{}}));
}

TEST(QelFields, ReadsSixWordsAndNamesTheFirstWordCutOff) {
  Bytes data;
  for (std::uint8_t i = 0; i < 26; ++i) data.push_back(i);
  const auto words = read_qel_words6(data, 2).value();
  EXPECT_EQ(words[0], 0x02030405u);
  EXPECT_EQ(words[5], 0x16171819u);
  EXPECT_EQ(error_of(read_qel_words6(data, 4)), (QelAssetError{QelAssetError::Bounds{24, 4}}));
  EXPECT_EQ(error_of(read_qel_words6(data, 100)), (QelAssetError{QelAssetError::Bounds{100, 4}}));
}

TEST(QelAssetError, TextFormShowsTheVariantInDebugForm) {
  EXPECT_EQ((QelAssetError{QelAssetError::Bounds{96, 4}}).message(),
            "invalid QEL asset: Bounds { offset: 96, size: 4 }");
  EXPECT_EQ((QelAssetError{QelAssetError::Magic{"QEL"}}).message(), "invalid QEL asset: Magic(\"QEL\")");
  EXPECT_EQ((QelAssetError{QelAssetError::NullTable{}}).debug_form(), "NullTable");
  EXPECT_EQ((QelAssetError{QelAssetError::InvalidUtf8{7}}).debug_form(), "InvalidUtf8(7)");
  EXPECT_EQ((QelAssetError{QelAssetError::Invalid{16, "root type", 5}}).debug_form(),
            "Invalid { offset: 16, field: \"root type\", value: 5 }");
  EXPECT_EQ((QelAssetError{QelAssetError::Unsupported{40, "control", 6}}).debug_form(),
            "Unsupported { offset: 40, kind: \"control\", value: 6 }");
}

}  // namespace
}  // namespace tarvo2::formats::qel
