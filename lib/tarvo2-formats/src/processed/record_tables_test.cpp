#include "lib/tarvo2-formats/src/processed/record_tables.hpp"

#include <bit>
#include <ostream>

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/src/processed/collision_cluster.hpp"
#include "lib/tarvo2-formats/testing/arena_writer.hpp"

namespace tarvo2::formats::processed {

void PrintTo(const ProcessedDataError& error, std::ostream* os);
void PrintTo(const CollisionClusterError& error, std::ostream* os) {
  *os << error.debug_form();
}

namespace {

using testing::BeBuffer;
using E = ProcessedDataError;

template <typename T>
E error_of(const base::Result<T, E>& result) {
  if (result) {
    ADD_FAILURE() << "parse succeeded";
    return E{E::IntegerOverflow{}};
  }
  return result.error();
}

// Named entry table: header, two entries at 20, names after them, pairs last.
BeBuffer named_entry_fixture() {
  BeBuffer b;
  b.put_u32(0, 2);
  b.put_u32(4, 20);
  b.put_u32(12, 1);
  const std::size_t names = 20 + 2 * 24;
  b.put_text(names, "lamp");
  b.put_text(names + 5, "bench");
  b.put_u32(20, names);
  b.put_u64(28, 0x1111222233334444);
  b.put_u32(36, 7);
  b.put_u32(40, 8);
  b.put_u32(44, names + 5);
  b.put_u64(52, 2);
  const std::size_t pairs = names + 11 + 1;
  b.put_u32(16, pairs);
  b.put_u32(pairs, 0xA);
  b.put_u32(pairs + 4, 0xB);
  b.put_u32(8, static_cast<std::uint32_t>(b.size()));
  return b;
}

TEST(NamedEntryTable, ReadsEntriesNamesAndPairs) {
  const BeBuffer b = named_entry_fixture();
  auto table = parse_named_entry_table(b.span());
  ASSERT_TRUE(table) << table.error().debug_form();
  ASSERT_EQ(table->entries.size(), 2u);
  EXPECT_EQ(table->entries[0], (NamedEntry{"lamp", 0x1111222233334444, {7, 8}}));
  EXPECT_EQ(table->entries[1].name, "bench");
  ASSERT_EQ(table->pairs.size(), 1u);
  EXPECT_EQ(table->pairs[0], (WordPair{0xA, 0xB}));
  EXPECT_EQ(table->total_size, b.size());

  BeBuffer empty(20);
  auto none = parse_named_entry_table(empty.span());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->entries.empty());
  EXPECT_TRUE(none->pairs.empty());
}

TEST(NamedEntryTable, ChecksTotalSizeThenEntriesThenNamesThenPairs) {
  const BeBuffer good = named_entry_fixture();
  const std::uint64_t len = good.size();
  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, std::uint32_t>> patches;
    E expected;
  };
  const Case cases[] = {
      {"total size first", {{8, 1000}, {0, 1000}}, {E::Truncated{1000, 1000, len}}},
      {"entry array", {{0, 1000}}, {E::Truncated{20, 20 + 24000, len}}},
      {"unterminated name",
       {{44, static_cast<std::uint32_t>(len - 1)}},
       {E::UnterminatedString{len - 1}}},
      {"name offset past end", {{20, 5000}}, {E::Truncated{20, 5000, len}}},
      {"pair array", {{12, 3}}, {E::Truncated{len - 8, len + 16, len}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BeBuffer b = good;
    for (auto [at, value] : c.patches) b.put_u32(at, value);
    EXPECT_EQ(error_of(parse_named_entry_table(b.span())), c.expected);
  }
  EXPECT_EQ(error_of(parse_named_entry_table(good.span().first(19))), (E{E::Truncated{0, 20, 19}}));
}

TEST(NamedEntryTable, SharedLongNamesCannotMultiplyTheTable) {
  auto table_sharing_one_name = [](std::uint32_t entries) {
    BeBuffer b;
    b.put_u32(0, entries);
    b.put_u32(4, 20);
    const std::size_t name = 20 + 24 * std::size_t{entries};
    b.put_text(name, std::string(50000, 'n'));
    for (std::uint32_t i = 0; i < entries; ++i)
      b.put_u32(20 + 24 * i, static_cast<std::uint32_t>(name));
    b.put_u32(16, static_cast<std::uint32_t>(b.size()));
    return b;
  };
  auto some = parse_named_entry_table(table_sharing_one_name(10).span());
  ASSERT_TRUE(some) << some.error().debug_form();
  EXPECT_EQ(some->entries[9].name.size(), 50000u);

  const BeBuffer many = table_sharing_one_name(100);
  EXPECT_EQ(error_of(parse_named_entry_table(many.span())),
            (E{E::TextBudgetExceeded{20 + 24 * 100}}));
}

TEST(InstanceRecordTable, ViewsRecordsWithTheirIdsAndPositions) {
  BeBuffer b;
  b.put_u32(0, 0x55);
  b.put_u32(4, 2);
  b.put_u32(12, 24);
  b.put_u64(24 + 160 + 96, 0xAAAA);
  b.put_u64(24 + 160 + 104, 0xBBBB);
  b.resize(24 + 2 * 160);
  auto table = parse_dmo_instance_record_table(b.span());
  ASSERT_TRUE(table) << table.error().debug_form();
  EXPECT_EQ(instance_record_count(*table), 2u);
  EXPECT_EQ(table->table_value, 0x55u);
  auto second = instance_record_at(*table, 1);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->ids, (std::array<std::uint64_t, 2>{0xAAAA, 0xBBBB}));
  EXPECT_EQ(instance_record_position(*second), 24u + 160u);
  EXPECT_FALSE(instance_record_at(*table, 2));
  EXPECT_FALSE(instance_record_at(*table, 26843546));

  b.put_u32(4, 3);
  EXPECT_EQ(error_of(parse_dmo_instance_record_table(b.span())),
            (E{E::Truncated{24, 24 + 3 * 160, b.size()}}));
}

TEST(EmbeddedObjectTable, ReadsRecordsAndChecksTheArrayBeforeTheTotalSize) {
  BeBuffer b;
  b.put_u32(0, 9);
  b.put_u32(4, 1);
  b.put_u32(8, 0x77);
  b.put_u32(12, 20);
  const std::size_t r = 20;
  for (std::uint32_t k = 0; k < 16; ++k) b.put_f32(r + 4 * k, k == 12 ? 3.5f : 0.0f);
  for (std::uint32_t k = 0; k < 8; ++k) b.put_u32(r + 64 + 4 * k, 100 + k);
  b.put_u64(r + 96, 1);
  b.put_u64(r + 104, 2);
  b.put_u64(r + 112, 0xFEEDFACECAFEBEEF);
  b.put_u32(r + 120, 42);
  b.put_u32(r + 124, r + 128);
  b.put_text(r + 128, "crate_01");
  b.put_u32(16, static_cast<std::uint32_t>(b.size()));

  auto table = parse_dmo_embedded_data(b.span());
  ASSERT_TRUE(table) << table.error().debug_form();
  EXPECT_EQ(table->header,
            (RecordTableHeader{9, 1, 0x77, 20, static_cast<std::uint32_t>(b.size())}));
  ASSERT_EQ(table->records.size(), 1u);
  const EmbeddedObjectRecord& rec = table->records[0];
  EXPECT_EQ(rec.name, "crate_01");
  EXPECT_EQ(std::bit_cast<std::uint32_t>(rec.transform[12]), std::bit_cast<std::uint32_t>(3.5f));
  EXPECT_EQ(rec.link_words[7], 107u);
  EXPECT_EQ(rec.link_ids, (std::array<std::uint64_t, 2>{1, 2}));
  EXPECT_EQ(rec.id, 0xFEEDFACECAFEBEEFu);
  EXPECT_EQ(rec.value, 42u);

  BeBuffer both_wrong = b;
  both_wrong.put_u32(4, 2);
  both_wrong.put_u32(16, 5000);
  EXPECT_EQ(error_of(parse_dmo_embedded_data(both_wrong.span())),
            (E{E::Truncated{20, 20 + 256, b.size()}}));
  BeBuffer sized = b;
  sized.put_u32(16, 5000);
  EXPECT_EQ(error_of(parse_dmo_embedded_data(sized.span())),
            (E{E::Truncated{5000, 5000, b.size()}}));
}

TEST(TriggerTable, ReadsReferenceWordsFlagAndOptionalName) {
  BeBuffer b;
  b.put_u32(4, 2);
  b.put_u32(12, 20);
  const std::size_t r0 = 20;
  const std::size_t r1 = 20 + 240;
  b.put_u32(r0 + 64 + 16 * 5, 0x51);
  b.put_u64(r0 + 64 + 16 * 5 + 8, 0x52);
  b.put_u64(r0 + 176, 0xC0FFEE);
  b.put_u32(r0 + 196, 0x196);
  b.put_u64(r0 + 208, 0x208);
  b.put_u32(r0 + 216, 0x216);
  b.put_u32(r0 + 220, 2);
  b.put_u32(r0 + 224, r1 + 240);
  b.put_text(r1 + 240, "gap_trigger");
  b.put_u32(16, static_cast<std::uint32_t>(b.size()));

  auto table = parse_trigger_table(b.span());
  ASSERT_TRUE(table) << table.error().debug_form();
  ASSERT_EQ(table->records.size(), 2u);
  const TriggerRecord& first = table->records[0];
  EXPECT_EQ(first.groups[5], (TriggerReferenceGroup{{0x51, 0}, 0x52}));
  EXPECT_EQ(first.value_176, 0xC0FFEEu);
  EXPECT_EQ(first.words_184[3], 0x196u);
  EXPECT_EQ(first.values_200[1], 0x208u);
  EXPECT_EQ(first.word_216, 0x216u);
  EXPECT_TRUE(first.flag());
  EXPECT_EQ(first.flag_word, 2u);
  EXPECT_EQ(first.name, std::optional<std::string>("gap_trigger"));
  EXPECT_FALSE(table->records[1].flag());
  EXPECT_EQ(table->records[1].name, std::nullopt);

  b.put_u32(r1 + 224, 5000);
  EXPECT_EQ(error_of(parse_trigger_table(b.span())), (E{E::Truncated{r1 + 224, 5000, b.size()}}));
}

TEST(PairList, AbsentListAndValueAreNotEmpty) {
  BeBuffer b(12);
  b.put_u32(4, 0xFFFFFFFF);
  auto absent = parse_pair_list(b.span());
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->value, std::nullopt);
  EXPECT_EQ(absent->pairs, std::nullopt);

  b.put_u32(0, 7);
  b.put_u32(4, 0);
  auto empty = parse_pair_list(b.span());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->value, std::optional<std::uint32_t>(7));
  ASSERT_TRUE(empty->pairs);
  EXPECT_TRUE(empty->pairs->empty());

  b.put_u32(4, 2);
  b.put_u32(8, 12);
  b.put_u32(12, 1);
  b.put_u32(24, 4);
  auto two = parse_pair_list(b.span());
  ASSERT_TRUE(two);
  EXPECT_EQ(*two->pairs, (std::vector<WordPair>{{1, 0}, {0, 4}}));

  b.put_u32(4, 3);
  EXPECT_EQ(error_of(parse_pair_list(b.span())), (E{E::Truncated{12, 36, 28}}));
  EXPECT_EQ(error_of(parse_pair_list(b.span().first(11))), (E{E::Truncated{0, 12, 11}}));
}

TEST(ConsoleAddresses, MapOnlyRecordStartsInsideTheSection) {
  struct Case {
    std::uint32_t address;
    std::optional<std::uint64_t> index_32;
    std::optional<std::uint64_t> index_144;
  };
  const std::uint32_t base = 0x80001000;
  const Case cases[] = {
      {base, 0, 0},
      {base - 32, std::nullopt, std::nullopt},
      {base + 1, std::nullopt, std::nullopt},
      {base + 32 * 2, 2, std::nullopt},
      {base + 144 * 2, 9, 2},                        // 288 = 9 * 32 as well
      {base + 32 * 10, std::nullopt, std::nullopt},  // just past the last 32-byte record
      {base + 144 * 3, std::nullopt, std::nullopt},  // just past the last 144-byte record
  };
  for (const Case& c : cases) {
    EXPECT_EQ(record_index_for_address(base, 10, c.address), c.index_32) << c.address;
    EXPECT_EQ(record_index_for_address_144(base, 3, c.address), c.index_144) << c.address;
  }

  const int records[] = {10, 11, 12};
  const AddressedRecords<int> section{base, records};
  EXPECT_EQ(arena_record_by_address(section, base + 64), &records[2]);
  EXPECT_EQ(arena_record_by_address(section, base + 96), nullptr);
  EXPECT_EQ(record_for_address_144(section, base + 144), &records[1]);

  EXPECT_EQ(record_address(base, 3), std::optional<std::uint32_t>(base + 96));
  EXPECT_EQ(record_address(0, (1u << 27) - 1), std::optional<std::uint32_t>(0xFFFFFFE0));
  EXPECT_EQ(record_address(0, 1u << 27), std::nullopt);
  EXPECT_EQ(record_address(0xFFFFFFF0, 1), std::nullopt);
  EXPECT_EQ(trigger_record_address(0, 17895697), std::optional<std::uint32_t>(4294967280u));
  EXPECT_EQ(trigger_record_address(0, 17895698), std::nullopt);
  EXPECT_EQ(trigger_record_address(16, 17895697), std::nullopt);
}

TEST(NamedRecords, LooksUpTheValueByNameHash) {
  BeBuffer b;
  b.put_u32(64 + 48, 0xABCD);
  b.put_f32(64 + 52, 2.25f);
  b.resize(128);
  EXPECT_EQ(find_named_record_value(b.span(), 0xABCD), 2.25f);
  EXPECT_EQ(find_named_record_value(b.span(), 0x1234), -1.0f);
  EXPECT_EQ(find_named_record_value(b.span().first(127), 0xABCD), -1.0f);
  EXPECT_EQ(named_record_value(b.span().first(63)), std::nullopt);
}

TEST(CollisionCluster, UnitDataIsBoundedByTheUnitSizeAndTheCluster) {
  BeBuffer b;
  b.put_u16(2, 8);  // unit data size
  b.put_u16(4, 2);  // vertices
  const std::size_t units = 16 + 2 * 16;
  for (std::uint8_t i = 0; i < 8; ++i) b.put_u8(units + i, i);
  auto view = collision_cluster_view(b.span(), 3);
  ASSERT_TRUE(view);

  auto from_5 = collision_cluster_unit_data(*view, 5);
  ASSERT_TRUE(from_5);
  EXPECT_EQ(std::vector<std::uint8_t>(from_5->begin(), from_5->end()),
            (std::vector<std::uint8_t>{5, 6, 7}));
  auto at_end = collision_cluster_unit_data(*view, 8);
  ASSERT_TRUE(at_end);
  EXPECT_TRUE(at_end->empty());
  auto past = collision_cluster_unit_data(*view, 9);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), (CollisionClusterError{CollisionClusterError::UnitOffset{3, 9}}));

  // A cluster cut short of its declared unit data.
  auto cut = collision_cluster_view(b.span().first(units + 4), 3);
  ASSERT_TRUE(cut);
  auto cut_units = collision_cluster_unit_data(*cut, 2);
  ASSERT_TRUE(cut_units);
  EXPECT_EQ(cut_units->size(), 2u);
  auto beyond = collision_cluster_unit_data(*cut, 6);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(
      beyond.error(),
      (CollisionClusterError{CollisionClusterError::Truncated{units + 6, units + 6, units + 4}}));
  EXPECT_FALSE(collision_cluster_view(b.span().first(15), 0));
}

}  // namespace
}  // namespace tarvo2::formats::processed