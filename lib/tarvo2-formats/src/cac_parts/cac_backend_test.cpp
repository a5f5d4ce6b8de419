#include "lib/tarvo2-formats/src/cac_parts/cac_backend.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/cac_record_writer.hpp"

namespace tarvo2::formats::cac_parts {
namespace {

using testing::section_bytes;
using Bytes = std::vector<std::uint8_t>;

Bytes record_bytes() {
  testing::CacRecordFixture f;
  f.recipe = {1, 2, 3};
  f.closet = testing::closet_bytes(0, {});
  return testing::cac_record_bytes(f);
}

TEST(CacBackend, ReadsTheStoredRecord) {
  const Bytes record = record_bytes();
  auto stored = read_cac_backend_section(
      section_bytes(kCacBackendSectionTag, 7, {{1}, record, {0, 0, 0, 2}}));
  ASSERT_TRUE(stored) << stored.error().message();
  ASSERT_TRUE(stored->has_value());
  EXPECT_EQ((*stored)->recipe, (Bytes{1, 2, 3}));

  auto absent = read_cac_backend_section(section_bytes(kCacBackendSectionTag, 7, {{0}}));
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
}

TEST(CacBackend, ReportsMalformedSections) {
  Bytes cut_record = section_bytes(kCacBackendSectionTag, 7, {{1}, record_bytes()});
  testing::store_be(cut_record, 21, 0x7FFFFFFF, 4);  // the record tuple's length
  struct Case {
    const char* what;
    Bytes section;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"seven bytes", Bytes(7, 0), "truncated u32"},
      {"version 6", section_bytes(kCacBackendSectionTag, 6, {{1}}), "unsupported CAC backend version"},
      {"no content", Bytes{0, 0, 0, 0, 0, 0, 0, 7}, "truncated CAC data"},
      {"two-byte flag", section_bytes(kCacBackendSectionTag, 7, {{1, 1}}), "invalid CAC valid tuple"},
      {"record past the section", cut_record, "truncated CAC data"},
  };
  for (const Case& c : cases) {
    auto r = read_cac_backend_section(c.section);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message(), c.message) << c.what;
    auto w = rewrite_cac_backend_tuples(c.section, {9});
    ASSERT_FALSE(w) << c.what;
    EXPECT_EQ(w.error().message(), c.message) << c.what;
  }
}

// The old record is replaced and what followed it is kept up to the first
// empty tuple; without an old record, copying starts after the flag.
TEST(CacBackend, RewriteKeepsTheTuplesAfterTheRecord) {
  const Bytes old_record = record_bytes();
  const Bytes fresh = {7, 7};
  auto kept = rewrite_cac_backend_tuples(
      section_bytes(kCacBackendSectionTag, 7, {{1}, old_record, {0, 0, 0, 2}, {5}, {}, {6}}), fresh);
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(*kept, (std::vector<Bytes>{{1}, fresh, {0, 0, 0, 2}, {5}}));

  auto unset = rewrite_cac_backend_tuples(
      section_bytes(kCacBackendSectionTag, 7, {{0}, {0, 0, 0, 2}}), fresh);
  ASSERT_TRUE(unset);
  EXPECT_EQ(*unset, (std::vector<Bytes>{{1}, fresh, {0, 0, 0, 2}}));

  const auto created = new_cac_backend_tuples(fresh);
  ASSERT_EQ(created.size(), 15u);
  EXPECT_EQ(created[1], fresh);
  EXPECT_EQ(created[2], (Bytes{0, 0, 0, 2}));
  EXPECT_EQ(created[12].size(), 0x15000u);
  EXPECT_EQ(created[14], Bytes(256, 0));
  // A section made of them reads back the tuples after the record in full.
  auto again = rewrite_cac_backend_tuples(section_bytes(kCacBackendSectionTag, 7, created), fresh);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, created);
}

}  // namespace
}  // namespace tarvo2::formats::cac_parts
