#include "lib/tarvo2-formats/src/orvanth/orvanth_records.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/src/orvanth/orvanth_test_print.hpp"
#include "lib/tarvo2-formats/testing/byte_writer.hpp"

namespace tarvo2::formats::orvanth {
namespace {

using E = OrvanthObjectError;
using tarvo2::formats::testing::BeBuffer;

// One DMO instance at 32 whose four names sit after the record.
BeBuffer dmo_instances() {
  BeBuffer b(32 + 160);
  b.put_u32(4, 1);
  b.put_u32(12, 32);
  b.put_u32(16, 32 + 160);
  b.put_f32(32, 1.0f);
  b.put_u64(32 + 96, 0x1122334455667788);
  b.put_u32(32 + 132, 0x00400001);
  const char* names[] = {"rail_a", "", "bench", "lamp"};
  for (std::size_t k = 0; k < 4; ++k) {
    const std::size_t at = b.append_text(names[k]);
    b.put_u32(32 + 140 + 4 * k, static_cast<std::uint32_t>(at));
  }
  return b;
}

TEST(OrvanthRecords, DecodesDmoInstances) {
  const auto b = dmo_instances();
  const auto data = parse_dmo_instance_data(b.span());
  ASSERT_TRUE(data) << orvanth_error_message(data.error());
  ASSERT_EQ(data->instances.size(), 1u);
  const auto& r = data->instances[0];
  EXPECT_EQ(r.transform[0], 0x3F800000u);
  EXPECT_EQ(r.values[0], 0x1122334455667788u);
  EXPECT_EQ(r.links[0], OptionalReference{});
  EXPECT_EQ(r.links[1], (OptionalReference{true, 0x00400001}));
  EXPECT_EQ(r.names, (std::array<std::string, 4>{"rail_a", "", "bench", "lamp"}));
  EXPECT_EQ(dmo_instance_record_offset(*data, 2), 32u + 320u);
  EXPECT_EQ(dmo_instance_record_offset(*data, 26843546), std::nullopt);
}

TEST(OrvanthRecords, DmoInstanceFaults) {
  EXPECT_EQ(parse_dmo_instance_data(std::vector<std::uint8_t>(19)).error(),
            E(E::Truncated{0, 20, 19}));
  BeBuffer empty(20);
  EXPECT_TRUE(parse_dmo_instance_data(empty.span())->instances.empty());
  auto b = dmo_instances();
  b.put_u32(32 + 140, static_cast<std::uint32_t>(b.size()));
  EXPECT_EQ(parse_dmo_instance_data(b.span()).error(), E(E::UnterminatedString{b.size()}));
  b.put_u32(32 + 140, static_cast<std::uint32_t>(b.size() + 1));
  EXPECT_EQ(parse_dmo_instance_data(b.span()).error(),
            E(E::Truncated{172, b.size() + 1, b.size()}));
  b.put_u32(4, 0x10000000);
  EXPECT_EQ(parse_dmo_instance_data(b.span()).error(),
            E(E::Truncated{32, 32 + 160ull * 0x10000000, b.size()}));
  EXPECT_EQ(orvanth_error_message(E{E::UnterminatedString{12}}),
            "invalid Tarvo 2 Orvanth object: UnterminatedString { offset: 12 }");
}

TEST(OrvanthRecords, LocationsAndTheirSublocations) {
  BeBuffer b(24);
  b.put_u32(0, 2);
  b.put_u32(4, 3);
  b.put_u32(12, 24);
  b.put_u32(16, 24 + 256);
  b.resize(24 + 256 + 3 * 112);
  b.put_u32(20, static_cast<std::uint32_t>(b.size()));
  // Location 0: two sublocations from the second; location 1: none.
  b.put_u32(24 + 96, 2);
  b.put_u32(24 + 100, 24 + 256 + 112);
  const auto name = b.append_text("plaza");
  b.put_u32(24 + 104, static_cast<std::uint32_t>(name));
  b.put_u32(24 + 256 + 112 + 96, static_cast<std::uint32_t>(name));
  b.put_u32(20, static_cast<std::uint32_t>(b.size()));
  const auto d = parse_location_descriptor(b.span());
  ASSERT_TRUE(d) << orvanth_error_message(d.error());
  EXPECT_EQ(d->locations[0].name_104, "plaza");
  EXPECT_EQ(d->locations[0].name_108, std::nullopt);
  const auto run = location_sublocations(*d, d->locations[0]);
  ASSERT_TRUE(run);
  ASSERT_EQ(run->size(), 2u);
  EXPECT_EQ((*run)[0].name_96, "plaza");
  EXPECT_TRUE(location_sublocations(*d, d->locations[1])->empty());
  EXPECT_EQ(location_record_offset(*d, 1), 24u + 128u);
  EXPECT_EQ(location_record_offset(*d, 1u << 25), std::nullopt);

  auto missing = b;
  missing.put_u32(24 + 128 + 96, 3);
  EXPECT_EQ(parse_location_descriptor(missing.span()).error(), E(E::MissingOffset{24 + 128 + 100}));
}

TEST(OrvanthRecords, TriggersAndSplines) {
  BeBuffer t(36);
  t.put_u32(8, 2);
  t.put_u32(24, 36);
  t.put_u32(36, 7);
  t.put_u32(40, 0x00400002);
  t.put_u32(48, 0);
  const auto triggers = parse_trigger_instance_data(t.span());
  ASSERT_TRUE(triggers);
  EXPECT_EQ(triggers->lists[1].size(), 2u);
  EXPECT_EQ(triggers->lists[1][0], (WordPair{7, 0x00400002}));

  BeBuffer table(20 + 480);
  table.put_u32(4, 2);
  table.put_u32(12, 20);
  table.put_u64(20 + 240 + 176, 99);
  const auto records = parse_trigger_record_table(table.span());
  ASSERT_TRUE(records);
  EXPECT_EQ(trigger_record_count(*records), 2u);
  EXPECT_EQ(trigger_record_at(*records, 1)->value_176, 99u);
  EXPECT_EQ(trigger_record_at(*records, 1)->offset, 260u);
  EXPECT_EQ(trigger_record_at(*records, 2), std::nullopt);

  BeBuffer s(16 + 32 + 144);
  s.put_u32(0, 1);
  s.put_u32(4, 1);
  s.put_u32(8, 16);
  s.put_u32(12, 48);
  s.put_u32(16 + 20, 5);
  s.put_u32(48 + 64 + 4 * 13, 42);
  const auto splines = parse_dmo_spline_data(s.span());
  ASSERT_TRUE(splines);
  EXPECT_EQ(splines->splines[0].link_20, (OptionalReference{true, 5}));
  EXPECT_EQ(splines->segments[0].words[13], 42u);
  s.put_u32(4, 2);
  EXPECT_EQ(parse_dmo_spline_data(s.span()).error(), E(E::Truncated{48, 48 + 288, 192}));
}

}  // namespace
}  // namespace tarvo2::formats::orvanth
