#include "lib/tarvo2-formats/src/world_stream/tagged_tables.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/byte_writer.hpp"

namespace tarvo2::formats::world_stream {
namespace {

using E = StreamTableError;
using tarvo2::formats::testing::BeBuffer;

TEST(TaggedTables, AtocEntries) {
  BeBuffer b(24);
  b.put_text(0, "ATOC");
  EXPECT_TRUE(parse_atoc_section(b.span())->entries.empty());
  b.put_u32(16, 1);
  EXPECT_EQ(parse_atoc_section(b.span()).error(), E(E::TableOutsideFile{88, 24}));
  b.resize(88);
  b.put_u64(24, 0x1234567890);
  b.put_u32(32, 7);
  b.put_u32(24 + 52, 99);
  const auto atoc = parse_atoc_section(b.span());
  ASSERT_TRUE(atoc);
  EXPECT_EQ(atoc->entries[0].asset_id, 0x1234567890u);
  EXPECT_EQ(atoc->entries[0].asset_type, 7u);
  EXPECT_EQ(atoc->entries[0].asset_resource_descriptors[9], 99u);
  EXPECT_EQ(parse_atoc_section(std::span(b.bytes()).first(3)).error(), E(E::Truncated{}));
  EXPECT_EQ(parse_atoc_section(std::span(b.bytes()).first(4)).error(), E(E::Truncated{}));
}

TEST(TaggedTables, CmapNames) {
  BeBuffer b(32 + 2 * 104);
  b.put_text(0, "CMAP");
  b.put_u32(16, 2);
  b.put_u64(32, 42);
  b.put_text(32 + 28, "spawn_plaza");
  for (std::size_t i = 0; i < 64; ++i) b.put_u8(136 + 28 + i, 'a');
  const auto cmap = parse_cmap_section(b.span());
  ASSERT_TRUE(cmap) << cmap.error().message();
  EXPECT_EQ(cmap->entries[0].name, "spawn_plaza");
  EXPECT_EQ(cmap->entries[0].first_key, 42u);
  EXPECT_EQ(cmap->entries[1].name.size(), 64u);
  auto bad = b;
  bad.put_u8(136 + 28, 0xFF);
  EXPECT_EQ(parse_cmap_section(bad.span()).error(), E(E::InvalidFilename{1}));
  EXPECT_EQ(parse_cmap_section(std::span(b.bytes()).first(10)).error(), E(E::Truncated{}));
  EXPECT_EQ(parse_cmap_section(std::span(b.bytes()).first(200)).error(),
            E(E::TableOutsideFile{240, 200}));
}

}  // namespace
}  // namespace tarvo2::formats::world_stream
