#include "engine/tarvo-data/src/animation_metadata/native.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/tarvo-data/testing/abin_writer.hpp"

namespace tarvo::data::animation_metadata {
namespace {

using namespace tarvo::data::testing;

struct OneRecord {
  abin::AnimationBank bank;
  const abin::BankRecord& record() const { return bank.records.back(); }
};

OneRecord bank_of(std::uint32_t kind, const Bytes& payload, std::string_view name = "NODE") {
  AbinWriter w;
  w.add(kind, name, payload);
  auto bank = abin::read_abin_bank_wrapper(w.finish());
  if (!bank) ADD_FAILURE() << bank.error().display();
  return OneRecord{std::move(bank).value()};
}

BlendSpaceSpec blend_space(std::uint32_t k, std::size_t children) {
  BlendSpaceSpec spec;
  for (std::uint32_t i = 0; i < k; ++i) spec.dimensions.push_back("DIM" + std::to_string(i));
  for (std::size_t i = 0; i < children; ++i) spec.children.push_back("CHILD" + std::to_string(i));
  spec.simplices = {simple_simplex(k), simple_simplex(k)};
  return spec;
}

TEST(BankTreeNodes, ReadsAndValidatesBlendSpaces) {
  const auto four = bank_of(abin::kRecordBlendSpace, blend_space_payload(blend_space(4, 5)));
  auto node = animation_metadata::read_blend_space(four.bank, four.record());
  ASSERT_TRUE(node.has_value()) << node.error().display();
  EXPECT_EQ(node->dimension_names.size(), 4u);
  EXPECT_EQ(node->child_names[4], "CHILD4");
  ASSERT_EQ(node->simplices.size(), 2u);
  EXPECT_EQ(node->simplices[1].children, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(node->simplices[0].scalars[3], 3.0f);
  EXPECT_EQ(node->simplices[0].normals[2], (std::vector<float>(4, 1.0f)));
  EXPECT_EQ(node->simplices[0].matrix_rows[4], (std::vector<float>(4, 0.5f)));
  EXPECT_TRUE(validate_blend_space(*node, four.bank.file_length).has_value());

  // Read failures carry the offending position.
  auto spec5 = blend_space(4, 6);
  spec5.dimension_override = 5;
  const auto five = bank_of(abin::kRecordBlendSpace, blend_space_payload(spec5));
  auto bad = read_blend_space(five.bank, five.record());
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "invalid BlendSpace dimension");

  auto low_n = blend_space(2, 3);
  low_n.count_n_override = 1;
  const auto n = bank_of(abin::kRecordBlendSpace, blend_space_payload(low_n));
  EXPECT_EQ(read_blend_space(n.bank, n.record()).error().message, "invalid BlendSpace dimension");

  auto vertices = blend_space(2, 3);
  vertices.simplices[1].vertex_count_override = 2;
  const auto v = bank_of(abin::kRecordBlendSpace, blend_space_payload(vertices));
  EXPECT_EQ(read_blend_space(v.bank, v.record()).error().message,
            "BlendSpace matrix dimension mismatch");

  auto normals = blend_space(2, 3);
  normals.simplices[0].normals[1] = {1.0f};
  const auto nm = bank_of(abin::kRecordBlendSpace, blend_space_payload(normals));
  EXPECT_EQ(read_blend_space(nm.bank, nm.record()).error().message,
            "BlendSpace normal dimension mismatch");
}

TEST(BankTreeNodes, BlendSpaceChecks) {
  struct Case {
    const char* what;
    void (*edit)(BlendSpaceSpec&);
    std::string error;  // after "NODE: "
  };
  const Case cases[] = {
      {"child count equals K", [](BlendSpaceSpec& s) { s.children.pop_back(); },
       "invalid BlendSpace dimensions/offset"},
      {"no simplex", [](BlendSpaceSpec& s) { s.simplices.clear(); },
       "invalid BlendSpace dimensions/offset"},
      {"vertex index equal to child count",
       [](BlendSpaceSpec& s) { s.simplices[1].children[0] = 3; }, "invalid BlendSpace simplex"},
      {"nonfinite scalar",
       [](BlendSpaceSpec& s) {
         s.simplices[0].scalars[2] = std::numeric_limits<float>::infinity();
       },
       "invalid BlendSpace simplex"},
      {"nonfinite matrix value",
       [](BlendSpaceSpec& s) { s.simplices[0].matrix_rows[0][1] = std::nanf(""); },
       "invalid BlendSpace simplex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto spec = blend_space(2, 3);
    c.edit(spec);
    const auto one = bank_of(abin::kRecordBlendSpace, blend_space_payload(spec));
    auto node = animation_metadata::read_blend_space(one.bank, one.record());
    ASSERT_TRUE(node.has_value()) << node.error().display();
    auto checked = validate_blend_space(*node, one.bank.file_length);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), "NODE: " + c.error);
  }
  auto lower = blend_space(1, 2);
  lower.dimensions[0] = "SPEED";
  const auto one = bank_of(abin::kRecordBlendSpace, blend_space_payload(lower));
  auto node = animation_metadata::read_blend_space(one.bank, one.record()).value();
  EXPECT_FALSE(
      validate_blend_space(node, node.record_offset).has_value());  // offset not below size
}

TEST(BankTreeNodes, SelectionSpaces) {
  SelectionSpaceSpec spec;
  for (int i = 0; i < 10; ++i) spec.parameters.push_back("P" + std::to_string(i));
  spec.candidates = {{"FIRST", std::vector<float>(10, 1.0f)},
                     {"SECOND", std::vector<float>(10, 2.0f)}};
  const auto ten = bank_of(abin::kRecordSelectionSpace, selection_space_payload(spec));
  auto node = animation_metadata::read_selection_space(ten.bank, ten.record());
  ASSERT_TRUE(node.has_value()) << node.error().display();
  EXPECT_EQ(node->parameters[9].name, "P9");
  EXPECT_EQ(node->parameters[0].kept_word, 9u);
  EXPECT_EQ(node->parameters[0].metrics, (std::array<float, 3>{1, 2, 3}));
  EXPECT_EQ(node->candidates[1].name, "SECOND");
  EXPECT_EQ(node->candidates[1].values, std::vector<float>(10, 2.0f));
  EXPECT_TRUE(validate_selection_space(*node, ten.bank.file_length).has_value());

  auto eleven = spec;
  eleven.parameters.push_back("P10");
  for (auto& c : eleven.candidates) c.values.push_back(0);
  const auto e = bank_of(abin::kRecordSelectionSpace, selection_space_payload(eleven));
  EXPECT_EQ(read_selection_space(e.bank, e.record()).error().message,
            "selection parameter array exceeds native capacity");

  SelectionSpaceSpec narrow;
  narrow.candidates = {{"ONLY", {}}};
  narrow.stride = 31;
  const auto n31 = bank_of(abin::kRecordSelectionSpace, selection_space_payload(narrow));
  EXPECT_EQ(read_selection_space(n31.bank, n31.record()).error().message,
            "selection candidate header too small");
  narrow.stride = 32;
  const auto n32 = bank_of(abin::kRecordSelectionSpace, selection_space_payload(narrow));
  EXPECT_TRUE(read_selection_space(n32.bank, n32.record()).has_value());

  SelectionSpaceSpec none;
  none.parameters = {"P"};
  const auto empty = bank_of(abin::kRecordSelectionSpace, selection_space_payload(none));
  auto no_candidates = read_selection_space(empty.bank, empty.record());
  ASSERT_TRUE(no_candidates.has_value()) << no_candidates.error().display();
  EXPECT_EQ(validate_selection_space(*no_candidates, empty.bank.file_length).error(),
            "NODE: invalid selection space dimensions");

  auto bad_value = spec;
  bad_value.candidates[0].values[3] = std::nanf("");
  const auto bv = bank_of(abin::kRecordSelectionSpace, selection_space_payload(bad_value));
  EXPECT_EQ(validate_selection_space(read_selection_space(bv.bank, bv.record()).value(),
                                     bv.bank.file_length)
                .error(),
            "NODE: invalid selection candidate");
}

TEST(BankTreeNodes, PhaseBlendsAndSelectors) {
  const auto pb = bank_of(abin::kRecordPhaseBlend, phase_blend_payload("PHASE", {"A", "B"}));
  auto phase = animation_metadata::read_phase_blend(pb.bank, pb.record());
  ASSERT_TRUE(phase.has_value()) << phase.error().display();
  EXPECT_EQ(phase->parameter_name, "PHASE");
  EXPECT_EQ(phase->child_names, (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(check_phase_blend(*phase, pb.bank.file_length).has_value());
  const auto pb1 = bank_of(abin::kRecordPhaseBlend, phase_blend_payload("PHASE", {"A"}));
  EXPECT_EQ(
      check_phase_blend(read_phase_blend(pb1.bank, pb1.record()).value(), pb1.bank.file_length)
          .error(),
      "NODE: PhaseBlend needs two children");

  const auto sel =
      bank_of(abin::kRecordSelector, selector_payload("PARAM", {"LEFT", "RIGHT"}, {"L", "R"}));
  auto selector = animation_metadata::read_selector(sel.bank, sel.record());
  ASSERT_TRUE(selector.has_value()) << selector.error().display();
  EXPECT_EQ(selector->default_child, "LEFT");
  EXPECT_EQ(selector->keys, (std::vector<std::string>{"L", "R"}));
  EXPECT_TRUE(check_selector(*selector, sel.bank.file_length).has_value());

  // No keys: the table still holds the default child.
  const auto lone = bank_of(abin::kRecordSelector, selector_payload("PARAM", {"ONLY"}, {}));
  auto keyless = read_selector(lone.bank, lone.record());
  ASSERT_TRUE(keyless.has_value()) << keyless.error().display();
  EXPECT_EQ(keyless->default_child, "ONLY");
  EXPECT_TRUE(keyless->child_names.empty());
  EXPECT_TRUE(check_selector(*keyless, lone.bank.file_length).has_value());
}

TEST(ClipAttributes, ReadsRecordsAndChecksPayloadLengths) {
  ClipSpec clip;
  clip.attributes = {attribute_record("EVENT", 0, {1, 2, 3, 4}, 0.5f, 0.25f),
                     attribute_record("EMPTY", 2, {})};
  const auto one = bank_of(abin::kRecordClip, clip_payload(clip), "CLIP");
  auto attributes = animation_metadata::read_clip_attributes(one.bank, one.record());
  ASSERT_TRUE(attributes.has_value()) << attributes.error().display();
  ASSERT_EQ(attributes->attributes.size(), 2u);
  EXPECT_EQ(attributes->attributes[0].values, (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(attributes->attributes[0].first, 0.5f);
  EXPECT_TRUE(attributes->attributes[1].values.empty());
  EXPECT_EQ(attributes->attributes[1].type, 2);
  EXPECT_TRUE(check_clip(*attributes, *one.record().clip(), one.bank.file_length).has_value());

  struct Case {
    Bytes attribute;
    std::string error;
  };
  const Case cases[] = {
      {attribute_record("ARC", 1, {1, 2, 3}), "CLIP: truncated ARC payload"},
      {attribute_record("BAD", 2, {}, std::nanf("")), "CLIP: invalid attribute record/order"},
  };
  for (const Case& c : cases) {
    ClipSpec spec;
    spec.attributes = {c.attribute};
    const auto bank = bank_of(abin::kRecordClip, clip_payload(spec), "CLIP");
    auto read = read_clip_attributes(bank.bank, bank.record());
    ASSERT_TRUE(read.has_value()) << read.error().display();
    EXPECT_EQ(check_clip(*read, *bank.record().clip(), bank.bank.file_length).error(), c.error);
  }

  ClipSpec zero_frames;
  zero_frames.frame_count = 0.5f;
  const auto zf = bank_of(abin::kRecordClip, clip_payload(zero_frames), "CLIP");
  EXPECT_EQ(check_clip(read_clip_attributes(zf.bank, zf.record()).value(), *zf.record().clip(),
                       zf.bank.file_length)
                .error(),
            "CLIP: invalid clip header");

  // A record size below the header, and one running past the clip record.
  for (std::uint32_t size : {47u, 4096u}) {
    ClipSpec spec;
    spec.attributes = {attribute_record("E", 2, {})};
    Bytes payload = clip_payload(spec);
    payload.set_u32(payload.size() - 48, size);
    const auto bad = bank_of(abin::kRecordClip, payload, "CLIP");
    auto read = read_clip_attributes(bad.bank, bad.record());
    ASSERT_FALSE(read.has_value());
    if (size == 47) {
      EXPECT_EQ(read.error().message, "attribute record smaller than header");
    }
  }
}

TEST(ClipAttributes, PayloadWordsDropATrailingPartialWord) {
  const std::uint8_t six[] = {0, 0, 0, 1, 2, 3};
  EXPECT_EQ(payload_words(six), (std::vector<std::uint32_t>{1}));
}

}  // namespace
}  // namespace tarvo::data::animation_metadata
