#include "lib/tarvo2-formats/src/collision/assembly_records.hpp"

#include <bit>

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/src/collision/collision_test_print.hpp"
#include "lib/tarvo2-formats/testing/byte_writer.hpp"

namespace tarvo2::formats::collision {
namespace {

using E = CollisionObjectError;
using tarvo2::formats::testing::BeBuffer;

// A part record: a sphere of radius 0.5 at (1, 2, 3), extra words k + 100.
void put_part(BeBuffer& b, std::size_t at) {
  const std::size_t extra_at[] = {0, 48, 52, 128, 132, 136, 140, 144};
  for (std::size_t k = 0; k < 8; ++k)
    b.put_u32(at + extra_at[k], static_cast<std::uint32_t>(100 + k));
  b.put_u32(at + 16, 1);
  b.put_f32(at + 32, 0.5f);
  b.put_u32(at + 36, 7);
  for (std::size_t k = 0; k < 16; ++k) b.put_f32(at + 64 + 4 * k, k % 5 == 0 ? 1.0f : 0.0f);
  b.put_f32(at + 64 + 48, 1);
  b.put_f32(at + 64 + 52, 2);
  b.put_f32(at + 64 + 56, 3);
  b.resize(std::max(b.size(), at + 160));
}

TEST(AssemblyRecords, DefinitionPartsAndTheirFaults) {
  // Header at 16 inside the section; parts 48 bytes after it.
  BeBuffer b(16 + 48);
  b.put_u32(16, 48);
  b.put_u32(20, 2);
  b.put_u32(16 + 40, 9);
  put_part(b, 64);
  put_part(b, 224);
  const auto d = read_assembly_definition(b.span(), 16);
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_TRUE(d->has_word_40);
  ASSERT_EQ(d->parts.size(), 2u);
  const auto& part = d->parts[1];
  EXPECT_EQ(part.volume.vtable_offset, 1u);
  EXPECT_EQ(part.volume.radius, 0.5f);
  EXPECT_EQ(part.volume.group_id, 7u);
  EXPECT_EQ(part.volume.transform[13], 2.0f);
  EXPECT_EQ(part.extra, (std::array<std::uint32_t, 8>{100, 101, 102, 103, 104, 105, 106, 107}));

  auto cut = b.bytes();
  cut.resize(cut.size() - 1);
  EXPECT_EQ(read_assembly_definition(cut, 16).error(),
            E(E::RangeOutsideObject{64, 384, cut.size()}));
  EXPECT_EQ(read_assembly_part_record(std::span(b.bytes()).subspan(224, 147)).error(),
            E(E::Truncated{148, 147}));
  EXPECT_EQ(read_assembly_part_record(std::span(b.bytes()).subspan(224, 30)).error(),
            E(E::Truncated{32, 30}));
  auto none = b;
  none.put_u32(20, 0);
  none.put_u32(16, static_cast<std::uint32_t>(b.size() - 16));
  EXPECT_TRUE(read_assembly_definition(none.span(), 16)->parts.empty());
  none.put_u32(16, static_cast<std::uint32_t>(b.size() - 15));
  EXPECT_FALSE(read_assembly_definition(none.span(), 16));
}

TEST(AssemblyRecords, AssemblyAndCullingTable) {
  BeBuffer a(48);
  a.put_u32(4, 0x00400002);
  a.put_u16(46, 3);
  const auto record = read_assembly_record(a.span());
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->has_culling_table());
  EXPECT_EQ(record->definition(), 0x00400002u);
  EXPECT_EQ(record->halves[1], 3);
  EXPECT_EQ(read_assembly_record(std::span(a.bytes()).first(47)).error(), E(E::Truncated{48, 47}));

  BeBuffer c(12);
  EXPECT_TRUE(read_culling_table(c.span())->entries.empty());
  c.put_u32(8, 2);
  EXPECT_EQ(read_culling_table(c.span()).error(), E(E::Truncated{20, 12}));
  c.put_u32(16, 5);
  EXPECT_EQ(read_culling_table(c.span())->entries, (std::vector<std::uint32_t>{0, 5}));
}

TEST(AssemblyRecords, ListWalks) {
  const std::vector<std::uint8_t> strip{10, 11, 12, 13, 14};
  using Tri = std::array<std::uint8_t, 3>;
  EXPECT_EQ(triangulate_unit_strip(strip),
            (std::vector<Tri>{{10, 11, 12}, {12, 11, 13}, {12, 13, 14}}));
  EXPECT_EQ(kd_entry_ranges({{5, 3}}, 7).error(), E(E::KdEntryOutsideMappedArray{5, 8, 7}));
  EXPECT_EQ(kd_entry_ranges({{1, 2}, {3, 4}}, 7)->back(),
            (std::pair<std::uint64_t, std::uint64_t>{3, 7}));
  const std::vector<std::uint8_t> words{0, 0, 0, 1, 0, 0, 0, 2, 0, 0};
  EXPECT_EQ(read_be_word_run(words, 1, 2).value(), (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(read_be_word_run(words, 0, 3).error(), E(E::Truncated{12, 10}));
  EXPECT_EQ(read_records_at_stride(words, 4, 0, 2, 1)->size(), 2u);
  EXPECT_EQ(read_records_at_stride(words, 4, 0, 3, 2).error(), E(E::Truncated{12, 10}));
  const auto parse = [](Bytes rest) -> CollisionResult<std::optional<std::size_t>> {
    if (rest.empty()) return std::optional<std::size_t>();
    return std::optional<std::size_t>(rest.size());
  };
  EXPECT_EQ(read_records_at_offsets<std::size_t>(words, {0, 10}, parse).value(),
            (std::vector<std::size_t>{10}));
  EXPECT_EQ(read_records_at_offsets<std::size_t>(words, {11}, parse).error(),
            E(E::RangeOutsideObject{11, 11, 10}));
}

}  // namespace
}  // namespace tarvo2::formats::collision
