#include "lib/tarvo2-formats/src/render/material_object.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/material_writer.hpp"

namespace tarvo2::formats::render {
namespace {

using E = MaterialObjectError;
using testing::MaterialChannelSpec;
using testing::MaterialObjectSpec;

MaterialChannelSpec texture(std::string name, std::string texture, std::uint64_t key) {
  MaterialChannelSpec c;
  c.name = std::move(name);
  c.texture_name = std::move(texture);
  c.key = key;
  c.extra = 0xABCD;
  return c;
}

MaterialChannelSpec constant(std::string name, std::array<std::uint32_t, 4> words) {
  MaterialChannelSpec c;
  c.name = std::move(name);
  c.words = words;
  c.second = 7;
  return c;
}

// Two materials over three channels: a diffuse texture and a tint constant,
// then a normal map. The tint's third word would be a valid text offset if it
// were read as one.
MaterialObjectSpec two_materials() {
  MaterialObjectSpec spec;
  spec.channels = {texture("Diffuse", "skin_d", 0x0123456789ABCDEF),
                   constant("Tint", {0x3F800000, 0, 20, 0xFFFFFFFF}),
                   texture("Normal", "skin_n", 2)};
  spec.materials = {{0, 2, 0x11}, {2, 1, 0x22}};
  return spec;
}

TEST(MaterialObject, ReadsChannelsAndResolvesMaterialsByOffset) {
  testing::MaterialLayout layout;
  const auto bytes = testing::material_object_bytes(two_materials(), &layout);
  const auto object = parse_material_object(bytes);
  ASSERT_TRUE(object) << object.error().message();

  ASSERT_EQ(object->channels.size(), 3u);
  EXPECT_EQ(object->channels[0].name, "Diffuse");
  EXPECT_EQ(object->channels[0].source,
            (decltype(MaterialChannel::source){TextureChannel{"skin_d", 0x0123456789ABCDEF, 0xABCD}}));
  EXPECT_EQ(object->channels[1].name, "Tint");
  EXPECT_EQ(object->channels[1].flags, kConstantChannelFlag);
  EXPECT_EQ(object->channels[1].second, 7);
  EXPECT_EQ(object->channels[1].source,
            (decltype(MaterialChannel::source){ConstantChannel{{0x3F800000, 0, 20, 0xFFFFFFFF}}}));
  EXPECT_EQ(object->material_table_offset, layout.material_table);
  EXPECT_EQ(object->channel_table_offset, layout.channel_table);
  EXPECT_EQ(object->object_size, bytes.size());

  const auto second = material_at_offset(*object, layout.material_table + 12);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, (MaterialRecord{2, 1, 0x22}));
  EXPECT_EQ(material_channels(*object, *second)[0].name, "Normal");
  EXPECT_EQ(material_channels(*object, object->materials[0]).size(), 2u);
  EXPECT_EQ(material_offset(*object, 1), layout.material_table + 12);

  EXPECT_FALSE(material_at_offset(*object, layout.material_table + 6));
  EXPECT_FALSE(material_at_offset(*object, layout.material_table - 12));
  EXPECT_FALSE(material_at_offset(*object, layout.material_table + 24));
  EXPECT_FALSE(material_offset(*object, 0x100000000));
  EXPECT_FALSE(material_offset(*object, 0x15555555));  // 12 x index passes 32 bits
}

TEST(MaterialObject, EmptyTablesAndAnEmptyRunAtTheEnd) {
  const auto empty = parse_material_object(testing::material_object_bytes({}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->materials.empty());
  EXPECT_TRUE(empty->channels.empty());

  MaterialObjectSpec spec = two_materials();
  spec.materials = {{3, 0, 0}};
  const auto end_run = parse_material_object(testing::material_object_bytes(spec));
  ASSERT_TRUE(end_run) << end_run.error().message();
  EXPECT_TRUE(material_channels(*end_run, end_run->materials[0]).empty());
}

TEST(MaterialObject, RejectsDamagedObjects) {
  testing::MaterialLayout layout;
  const auto good = testing::material_object_bytes(two_materials(), &layout);
  const std::uint64_t n = good.size();
  const std::uint32_t mt = layout.material_table;
  const std::uint32_t ct = layout.channel_table;
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    E expected;
  };
  const Case cases[] = {
      {"short header", [](auto& b) { b.resize(19); }, {E::Truncated{0, 20, 19}}},
      {"material table past the end", [&](auto& b) { testing::store_be(b, 0, 0x20000000, 4); },
       {E::Truncated{mt, mt + 12ull * 0x20000000, n}}},
      {"channel table past the end", [&](auto& b) { testing::store_be(b, 12, 0xFFFFFFF0, 4); },
       {E::Truncated{0xFFFFFFF0, 0xFFFFFFF0ull + 96, n}}},
      {"object size past the end", [&](auto& b) { testing::store_be(b, 16, n + 1, 4); },
       {E::Truncated{n + 1, n + 1, n}}},
      {"first channel inside a record", [&](auto& b) { testing::store_be(b, mt + 8, ct + 16, 4); },
       {E::InvalidChannelOffset{ct + 16}}},
      {"first channel before the table", [&](auto& b) { testing::store_be(b, mt + 8, ct - 32, 4); },
       {E::InvalidChannelOffset{ct - 32}}},
      {"run past the last channel", [&](auto& b) {
         testing::store_be(b, mt + 12, 1, 4);
         testing::store_be(b, mt + 20, ct + 96, 4);
       },
       {E::InvalidChannelSpan{3, 1}}},
      {"name offset at the end", [&](auto& b) { testing::store_be(b, ct, n, 4); },
       {E::UnterminatedString{n}}},
      {"name offset past the end", [&](auto& b) { testing::store_be(b, ct, n + 1, 4); },
       {E::Truncated{n + 1, n + 1, n}}},
      {"texture name not UTF-8", [&](auto& b) { b[b.size() - 2] = 0xFF; },
       {E::InvalidUtf8{n - 7}}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = good;
    c.damage(bytes);
    const auto object = parse_material_object(bytes);
    ASSERT_FALSE(object) << c.name;
    EXPECT_EQ(object.error(), c.expected) << c.name << ": " << object.error().message();
  }
}

TEST(MaterialObject, ChannelsSharingALongNameStayWithinATextBudget) {
  // 2000 channels all named by one 1000-byte text: 2 MB of names from a
  // 65 KB object.
  MaterialObjectSpec spec;
  spec.channels.assign(2000, constant(std::string(1000, 'n'), {}));
  testing::MaterialLayout layout;
  std::vector<std::uint8_t> bytes = testing::material_object_bytes(spec, &layout);
  const std::uint32_t shared = base::load_u32_be(bytes, layout.channel_table);
  for (std::size_t i = 0; i < 2000; ++i) testing::store_be(bytes, layout.channel_table + 32 * i, shared, 4);
  bytes.resize(shared + 1001);
  testing::store_be(bytes, 16, bytes.size(), 4);
  const auto object = parse_material_object(bytes);
  ASSERT_FALSE(object);
  EXPECT_EQ(object.error(), (E{E::TextBudgetExceeded{shared}}));
}

TEST(MaterialObject, ErrorTextsShowTheDebugForm) {
  const std::pair<E, const char*> cases[] = {
      {{E::Truncated{0, 20, 12}}, "Truncated { offset: 0, required: 20, actual: 12 }"},
      {{E::InvalidChannelOffset{48}}, "InvalidChannelOffset(48)"},
      {{E::InvalidChannelSpan{3, 1}}, "InvalidChannelSpan { first: 3, count: 1 }"},
      {{E::UnterminatedString{9}}, "UnterminatedString { offset: 9 }"},
      {{E::UnsupportedTextureType{4}}, "UnsupportedTextureType(4)"},
      {{E::UnsupportedLinearTextureLayout{}}, "UnsupportedLinearTextureLayout"},
      {{E::TexturePayloadTooSmall{4096, 4, 100}},
       "TexturePayloadTooSmall { offset: 4096, size: 4, actual: 100 }"},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(error.message(), std::string("invalid Tarvo 2 material object: ") + text);
  }
}

}  // namespace
}  // namespace tarvo2::formats::render
