#include "lib/tarvo2-formats/src/world_stream/sfil_section.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/byte_writer.hpp"

namespace tarvo2::formats::world_stream {
namespace {

using E = StreamTableError;
using tarvo2::formats::testing::BeBuffer;

// Two entries: the first at 32 with 8 bytes of data right after it, the
// second 40 bytes further with 4 bytes of data.
BeBuffer sfil() {
  BeBuffer b(32);
  b.put_text(0, "SFIL");
  b.put_u64(8, 0xABCD);
  b.put_u32(16, 32);
  b.put_u64(32, 0x1111);
  b.put_u32(40, 8);
  b.put_u32(44, 24);
  b.put_u32(48, 40);
  b.resize(72);
  b.put_u64(72, 0x2222);
  b.put_u32(80, 4);
  b.put_u32(84, 24);
  b.resize(100);
  return b;
}

TEST(SfilSection, ReadsTheEntryChain) {
  const auto b = sfil();
  const auto header = parse_sfil_section(b.span(), 2);
  ASSERT_TRUE(header) << header.error().message();
  EXPECT_EQ(header->value_b, 0xABCDu);
  ASSERT_EQ(header->entries.size(), 2u);
  EXPECT_EQ(header->entries[0].data_start, 56u);
  EXPECT_EQ(header->entries[0].data_end, 64u);
  EXPECT_EQ(header->entries[1].asset_id, 0x2222u);
  EXPECT_EQ(header->entries[1].data_start, 96u);
  EXPECT_TRUE(parse_sfil_section(b.span(), 0)->entries.empty());
}

TEST(SfilSection, Faults) {
  auto b = sfil();
  EXPECT_EQ(parse_sfil_section(std::span(b.bytes()).first(31), 1).error(), E(E::Truncated{}));
  auto magic = b;
  magic.put_u8(0, 'X');
  EXPECT_EQ(parse_sfil_section(magic.span(), 1).error(),
            E(E::WrongMagic{{'S', 'F', 'I', 'L'}, {'X', 'F', 'I', 'L'}}));
  auto low = b;
  low.put_u32(16, 16);
  EXPECT_EQ(parse_sfil_section(low.span(), 1).error(), E(E::TableOutsideFile{16, 100}));
  auto last = b;
  last.put_u32(48, 0);
  EXPECT_EQ(parse_sfil_section(last.span(), 2).error(), E(E::ZeroAssetStride{0}));
  EXPECT_TRUE(parse_sfil_section(last.span(), 1));
  auto inside = b;
  inside.put_u32(44, 20);
  EXPECT_EQ(parse_sfil_section(inside.span(), 1).error(), E(E::StreamAssetOutsideFile{0}));
  EXPECT_EQ(parse_sfil_section(b.span(), 3).error(), E(E::ZeroAssetStride{1}));
  auto longer = b;
  longer.put_u32(88, 24);
  EXPECT_EQ(parse_sfil_section(longer.span(), 3).error(), E(E::StreamAssetOutsideFile{2}));
  EXPECT_EQ(E(E::ZeroAssetStride{0}).message(),
            "invalid Tarvo 2 stream table: ZeroAssetStride { index: 0 }");
  // A count far beyond what the file can hold reserves nothing it cannot use.
  EXPECT_EQ(parse_sfil_section(longer.span(), 0xFFFFFFFF).error(), E(E::StreamAssetOutsideFile{2}));
}

}  // namespace
}  // namespace tarvo2::formats::world_stream
