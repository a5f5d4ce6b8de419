#include "lib/tarvo2-formats/src/render/render_model.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/byte_writer.hpp"

namespace tarvo2::formats::render {
namespace {

using E = RenderGeometryError;
using testing::BeBuffer;

// A model with two named matrices, two references (the second absent: its
// low word is zero), and three parts with their extents.
struct Model {
  BeBuffer bytes{64};
  std::size_t matrices = 64, names = 64 + 128, references = 0, parts = 0, extents = 0;
  std::size_t text_1 = 0;
};

Model two_bone_model() {
  Model m;
  BeBuffer& b = m.bytes;
  for (std::uint32_t k = 0; k < 8; ++k) b.put_u32(4 * k, 0xA0 + k);
  b.put_u16(48, 9);
  b.put_u16(50, 2);
  b.put_u16(52, 2);
  b.put_u16(54, 3);
  for (std::uint32_t k = 0; k < 32; ++k) b.put_u32(m.matrices + 4 * k, k);
  b.put_u32(32, static_cast<std::uint32_t>(m.matrices));
  b.put_u32(40, static_cast<std::uint32_t>(m.names));
  m.references = m.names + 8;
  b.put_u32(36, static_cast<std::uint32_t>(m.references));
  b.put_u64(m.references, 0x0000000100000002ull);
  b.put_u64(m.references + 8, 0x1234567800000000ull);
  m.parts = m.references + 16;
  b.put_u32(56, static_cast<std::uint32_t>(m.parts));
  for (std::uint32_t k = 0; k < 24; ++k) b.put_u32(m.parts + 4 * k, 100 + k);
  m.extents = m.parts + 96;
  b.put_u32(60, static_cast<std::uint32_t>(m.extents));
  for (std::uint32_t k = 0; k < 12; ++k) b.put_u32(m.extents + 4 * k, 200 + k);
  b.put_u32(m.names, static_cast<std::uint32_t>(b.append_text("root")));
  m.text_1 = b.append_text("spine");
  b.put_u32(m.names + 4, static_cast<std::uint32_t>(m.text_1));
  b.put_u32(44, static_cast<std::uint32_t>(b.size()));
  return m;
}

TEST(RenderModel, DecodesEveryTable) {
  const Model m = two_bone_model();
  const auto model = parse_render_model_object(m.bytes.span());
  ASSERT_TRUE(model) << model.error().message();
  EXPECT_EQ(model->header_words[7], 0xA7u);
  EXPECT_EQ(model->header_count, 9);
  EXPECT_EQ(model->matrix_table, (PresentWord{true, 64}));
  EXPECT_EQ(model->second_offset, (PresentWord{true, static_cast<std::uint32_t>(m.bytes.size())}));
  ASSERT_EQ(model->matrices.size(), 2u);
  EXPECT_EQ(model->matrices[1][15], 31u);
  EXPECT_EQ(model->names, (std::vector<std::string>{"root", "spine"}));
  EXPECT_EQ(model->references, (std::vector<ModelReference>{{true, 0x0000000100000002ull},
                                                           {false, 0x1234567800000000ull}}));
  ASSERT_EQ(model->parts.size(), 3u);
  EXPECT_EQ(model->parts[2][7], 123u);
  ASSERT_EQ(model->part_extents.size(), 3u);
  EXPECT_EQ(model->part_extents[2][3], 211u);
  EXPECT_TRUE(model->has_part_table);
  EXPECT_EQ(*render_model_reference_count(m.bytes.span()), 2);

  // Without the extent table the parts stand alone.
  BeBuffer no_extents = m.bytes;
  no_extents.put_u32(60, 0);
  const auto parts_only = parse_render_model_object(no_extents.span());
  ASSERT_TRUE(parts_only);
  EXPECT_EQ(parts_only->parts.size(), 3u);
  EXPECT_TRUE(parts_only->part_extents.empty());
  EXPECT_FALSE(parts_only->part_extent_table.present);

  const auto empty = parse_render_model_object(BeBuffer(64).span());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->matrices.empty() && empty->names.empty() && empty->references.empty() &&
              empty->parts.empty());
}

TEST(RenderModel, RejectsDamagedObjects) {
  const Model m = two_bone_model();
  const std::uint64_t n = m.bytes.size();
  struct Case {
    const char* name;
    std::function<void(BeBuffer&)> damage;
    E expected;
  };
  const Case cases[] = {
      {"short header", [](auto& b) { b.resize(63); }, {E::Truncated{0, 64, 63}}},
      {"matrices without a table", [](auto& b) { b.put_u32(32, 0); }, {E::MissingOffset{32}}},
      {"matrices past the end", [&](auto& b) { b.put_u32(32, static_cast<std::uint32_t>(n - 64)); },
       {E::Truncated{n - 64, n + 64, n}}},
      {"names without a table", [](auto& b) { b.put_u32(40, 0); }, {E::MissingOffset{40}}},
      {"no second offset", [](auto& b) { b.put_u32(44, 0); }, {E::MissingOffset{44}}},
      {"name table past the end", [&](auto& b) { b.put_u32(40, static_cast<std::uint32_t>(n - 4)); },
       {E::Truncated{n - 4, n + 4, n}}},
      {"second offset past the end", [&](auto& b) { b.put_u32(44, static_cast<std::uint32_t>(n + 1)); },
       {E::Truncated{n + 1, n + 1, n}}},
      {"unterminated name", [&](auto& b) { b.resize(n - 1); b.put_u32(44, 4); },
       {E::InvalidString{m.text_1}}},
      {"name not UTF-8", [&](auto& b) { b.put_u8(m.text_1, 0xC3); b.put_u8(m.text_1 + 1, 0x28); },
       {E::InvalidString{m.text_1}}},
      {"name offset past the end", [&](auto& b) { b.put_u32(m.names + 4, 0xFFFFFF00); },
       {E::InvalidString{0xFFFFFF00}}},
      {"references without a table", [](auto& b) { b.put_u32(36, 0); }, {E::MissingOffset{36}}},
      {"parts without a table", [](auto& b) { b.put_u32(56, 0); }, {E::MissingOffset{56}}},
      {"extents past the end", [&](auto& b) { b.put_u32(60, static_cast<std::uint32_t>(n - 16)); },
       {E::Truncated{n - 16, n + 32, n}}},
  };
  for (const Case& c : cases) {
    BeBuffer bytes = m.bytes;
    c.damage(bytes);
    const auto model = parse_render_model_object(bytes.span());
    ASSERT_FALSE(model) << c.name;
    EXPECT_EQ(model.error(), c.expected) << c.name << ": " << model.error().message();
  }

  // Many matrices all named by one long text.
  BeBuffer shared(64);
  const std::uint16_t count = 4000;
  shared.put_u16(52, count);
  shared.put_u32(32, 64);
  shared.put_u32(40, 64 + 64u * count);
  shared.put_u32(44, 4);
  shared.resize(64 + 68u * count);
  const std::size_t long_text = shared.append_text(std::string(2000, 'x'));
  for (std::size_t i = 0; i < count; ++i) shared.put_u32(64 + 64u * count + 4 * i, static_cast<std::uint32_t>(long_text));
  const auto model = parse_render_model_object(shared.span());
  ASSERT_FALSE(model);
  EXPECT_EQ(model.error(), (E{E::TextBudgetExceeded{long_text}}));
}

TEST(RenderModel, WordReadersReportTheFailingWord) {
  const std::vector<std::uint8_t> bytes(30);
  const auto eight = read_geometry_words8(bytes, 8);
  ASSERT_FALSE(eight);
  EXPECT_EQ(eight.error(), (E{E::Truncated{28, 32, 30}}));
  const auto four = read_geometry_words4(bytes, 14);
  ASSERT_TRUE(four);
  const auto wrap = read_geometry_words4(bytes, 0xFFFFFFFFFFFFFFF8ull);
  ASSERT_FALSE(wrap);
  EXPECT_EQ(wrap.error(), (E{E::Truncated{0xFFFFFFFFFFFFFFF8ull, 0xFFFFFFFFFFFFFFFCull, 30}}));
  const auto overflow = read_geometry_words4(bytes, 0xFFFFFFFFFFFFFFFEull);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error(), E{E::IntegerOverflow{}});

  EXPECT_EQ(render_model_reference_count(std::span(bytes).first(30)).error(),
            (E{E::Truncated{50, 52, 30}}));
  EXPECT_EQ(read_leading_words(std::span(bytes).first(23)).error(), (E{E::Truncated{0, 24, 23}}));
  std::vector<std::uint8_t> lead(24);
  lead[3] = 1;
  lead[7] = 2;
  EXPECT_EQ(*read_leading_words(lead), (std::array<std::uint32_t, 2>{1, 2}));
}

}  // namespace
}  // namespace tarvo2::formats::render
