#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime_typed.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime_array_length.hpp"
#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime_reference_arrays.hpp"
#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime_references.hpp"
#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime_vector_arrays.hpp"
#include "lib/tarvo2-core/testing/attribute_test_support.hpp"
#include "lib/tarvo2-formats/src/attrib/name_hash.hpp"
#include "lib/tarvo2-formats/testing/attrib_writer.hpp"

namespace tarvo2::core::assets::attributes {
namespace {

using formats::attrib::hash_name64;
using formats::testing::AttribCollectionSpec;
using formats::testing::AttribDefinitionSpec;
using formats::testing::AttribLocation;
using formats::testing::AttribWriter;
using formats::testing::be16;
using formats::testing::be32;
using formats::testing::be64;
using formats::testing::inline_node;
using formats::testing::inline_u32_node;
using formats::testing::kNodeArray;
using formats::testing::kNodeConstructed;
using formats::testing::pointer_node;
using test_support::mount_ok;

constexpr std::uint64_t kTuning = hash_name64("tuning");
constexpr std::uint64_t kU32 = hash_name64("u32");
constexpr std::uint64_t kU16 = hash_name64("u16");
constexpr std::uint64_t kU8 = hash_name64("u8");
constexpr std::uint64_t kCons = 0x761c03280f994647ULL;  // constructed 16-byte element

constexpr std::uint64_t kCount = hash_name64("Count");
constexpr std::uint64_t kShort = hash_name64("Short");
constexpr std::uint64_t kFlag = hash_name64("Flag");
constexpr std::uint64_t kTarget = hash_name64("Target");
constexpr std::uint64_t kNoTarget = hash_name64("NoTarget");
constexpr std::uint64_t kLostTarget = hash_name64("LostTarget");
constexpr std::uint64_t kList = hash_name64("List");
constexpr std::uint64_t kLongHeadList = hash_name64("LongHeadList");
constexpr std::uint64_t kWrongList = hash_name64("WrongList");
constexpr std::uint64_t kBuilt = hash_name64("Built");
constexpr std::uint64_t kTargets = hash_name64("Targets");
constexpr std::uint64_t kWideTargets = hash_name64("WideTargets");

std::vector<std::uint8_t> cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<std::uint8_t> refspec(std::uint64_t cls, std::uint64_t collection) {
  return cat({be64(cls), be64(collection), be64(0)});
}

std::uint32_t u32_of(std::span<const std::uint8_t> b) {
  return base::load_u32_be(b, 0);
}

// Collection 1 holds one attribute of each typed shape; collections 100 to
// 104 each set Flag to their number minus 99; collection 5 has a null
// layout block.
struct Tuning {
  AttributeDatabase db;

  Tuning() {
    AttribWriter w;
    const auto def = [](std::uint64_t key, std::uint64_t type, std::uint16_t size) {
      return AttribDefinitionSpec{.key = key, .type_key = type, .size = size};
    };
    w.add_class(kTuning, {def(kCount, kU32, 4), def(kShort, kU16, 2), def(kFlag, kU8, 1),
                          def(kTarget, kRefSpecType, 24), def(kNoTarget, kRefSpecType, 24),
                          def(kLostTarget, kRefSpecType, 24), def(kList, kU32, 4),
                          def(kLongHeadList, kU32, 4), def(kWrongList, kU32, 4),
                          def(kBuilt, kCons, 16), def(kTargets, kRefSpecType, 24),
                          def(kWideTargets, kWideCollectionReferenceType, 32)});
    const auto target = w.append(0, refspec(kTuning, 100));
    const auto no_target = w.append(0, refspec(kTuning, 0));
    const auto lost_target = w.append(0, refspec(kTuning, 777));
    const auto list = w.append_array(0, 3, 4, cat({be32(10), be32(11), be32(12)}));
    const auto long_head = w.append_array(0, 1, 4, be32(42), true);
    const auto wrong = w.append_array(0, 1, 2, be16(1));
    const auto built = w.append_array(0, 1, 16, cat({be64(0x1122334455667788ULL), be64(0)}));
    const auto targets =
        w.append_array(0, 2, 24, cat({refspec(kTuning, 100), refspec(kTuning, 101)}));
    const auto wide = w.append_array(0, 1, 32, cat({refspec(kTuning, 102), be64(9)}));

    // 32 plain bytes, then a text pointer and a zero word.
    const auto layout =
        w.append(0, cat({be32(0x01020304), std::vector<std::uint8_t>(28, 7), be32(0), be32(0)}));
    w.relocate(layout.plus(32), w.append_text(0, "layout text"));

    AttribCollectionSpec main{.collection = 1, .class_key = kTuning};
    main.type_keys = {kU32, kU16, kU8, kRefSpecType, kCons, kWideCollectionReferenceType};
    main.nodes = {
        inline_u32_node(kCount, 0, 0xCAFE),
        inline_node(kShort, 1, be16(7)),
        pointer_node(kTarget, 3, target),
        pointer_node(kNoTarget, 3, no_target),
        pointer_node(kLostTarget, 3, lost_target),
        pointer_node(kList, 0, list, kNodeArray),
        pointer_node(kLongHeadList, 0, long_head, kNodeArray),
        pointer_node(kWrongList, 0, wrong, kNodeArray),
        pointer_node(kBuilt, 4, built, kNodeArray | kNodeConstructed),
        pointer_node(kTargets, 3, targets, kNodeArray),
        pointer_node(kWideTargets, 5, wide, kNodeArray),
    };
    main.layout = layout;
    w.add_collection(main);
    for (std::uint8_t i = 0; i < 5; ++i) {
      AttribCollectionSpec flagged{.collection = 100u + i, .class_key = kTuning, .parent = 1};
      flagged.type_keys = {kU8};
      flagged.nodes = {inline_node(kFlag, 0, std::vector<std::uint8_t>{std::uint8_t(i + 1)})};
      w.add_collection(flagged);
    }
    AttribCollectionSpec null_layout{.collection = 5, .class_key = kTuning, .parent = 1};
    w.null_fixup(w.add_collection(null_layout).layout_slot());
    db = mount_ok(w, {kTuning});
  }

  AttributeCollectionRef ref(std::uint64_t collection = 1) const {
    return collection_ref(db, kTuning, collection);
  }
};

TEST(TypedAttributeReads, U32RequiresFourBytes) {
  const Tuning t;
  auto count = read_attribute_u32(t.ref(), kCount);
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(*count, std::optional<std::uint32_t>(0xCAFE));
  auto inherited = read_attribute_u32(t.ref(104), kCount);
  ASSERT_TRUE(inherited.ok());
  EXPECT_EQ(*inherited, std::optional<std::uint32_t>(0xCAFE));

  auto short_value = read_attribute_u32(t.ref(), kShort);
  ASSERT_FALSE(short_value.ok());
  EXPECT_EQ(short_value.error().message(), "expected four-byte scalar, found 2 bytes");

  auto absent = read_attribute_u32(t.ref(), hash_name64("Nothing"));
  ASSERT_TRUE(absent.ok());
  EXPECT_EQ(*absent, std::nullopt);
}

TEST(TypedAttributeReads, SelectorPicksOneOfFiveCollections) {
  const Tuning t;
  const std::array<AttributeCollectionRef, 5> refs = {t.ref(100), t.ref(101), t.ref(102),
                                                      t.ref(103), t.ref(104)};
  const struct {
    std::uint32_t selector;
    std::uint8_t flag;
  } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 2}, {7, 2}, {0xFFFFFFFF, 2}};
  for (const auto& c : cases) {
    auto flag = read_selected_attribute_byte(refs, c.selector, kFlag);
    ASSERT_TRUE(flag.ok()) << c.selector;
    EXPECT_EQ(*flag, std::optional<std::uint8_t>(c.flag)) << c.selector;
  }
  auto wide = read_selected_attribute_byte(refs, 0, kCount);
  ASSERT_FALSE(wide.ok());
  EXPECT_EQ(wide.error(), AttributeError::scalar_size(4));
}

TEST(TypedAttributeReads, ByteAndZeroDefaultHelpers) {
  const Tuning t;
  auto flag = lookup_resolved_attribute(t.ref(101), kFlag);
  ASSERT_TRUE(flag.ok());
  EXPECT_TRUE(read_attribute_byte(*flag));
  EXPECT_FALSE(read_attribute_byte(std::optional<AttributeValueRange>()));

  auto count = lookup_resolved_attribute(t.ref(), kCount);
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(value_u32_or_zero(*count).value(), 0xCAFEu);
  EXPECT_EQ(value_u32_or_zero(std::optional<AttributeValueRange>()).value(), 0u);
  EXPECT_EQ(value_u32_or_zero(*flag).error(), AttributeError::scalar_size(1));
}

TEST(TypedAttributeReads, LayoutFieldsAndTexts) {
  const Tuning t;
  auto field = read_layout_field(t.ref(), 0, 4);
  ASSERT_TRUE(field.ok() && field->has_value());
  EXPECT_EQ(u32_of((*field)->bytes), 0x01020304u);
  EXPECT_EQ((*field)->origin, AttributeStorageOrigin::CollectionLayout);

  auto block = read_attribute_bytes32(t.ref());
  ASSERT_TRUE(block.ok() && block->has_value());
  EXPECT_EQ((**block)[31], 7);

  auto text = read_layout_text(t.ref(), 32);
  ASSERT_TRUE(text.ok() && text->has_value()) << text.error().message();
  EXPECT_EQ(std::string((*text)->bytes.begin(), (*text)->bytes.end()), "layout text");
  auto no_text = read_layout_text(t.ref(), 36);  // a zero word
  ASSERT_TRUE(no_text.ok());
  EXPECT_FALSE(no_text->has_value());

  // The layout block holds a pointer at 32: its bytes are not plain data.
  auto over_pointer = read_attribute_sized(t.ref(), 33);
  ASSERT_FALSE(over_pointer.ok());
  EXPECT_EQ(over_pointer.error().kind, AttributeError::Kind::kRelocatedPayload);

  // A null layout block is absent at any offset; a block too short is an error.
  auto null_layout = read_layout_field(t.ref(5), 16, 4);
  ASSERT_TRUE(null_layout.ok());
  EXPECT_FALSE(null_layout->has_value());
  auto past_page = read_layout_field(t.ref(), 1u << 20, 4);
  ASSERT_FALSE(past_page.ok());
  EXPECT_EQ(past_page.error().kind, AttributeError::Kind::kByteRange);
}

TEST(TypedAttributeReads, RefSpecNamesAnotherCollection) {
  const Tuning t;
  auto target = read_refspec_collection(t.ref(104), kTarget);
  ASSERT_TRUE(target.ok()) << target.error().message();
  ASSERT_TRUE(target->has_value());
  EXPECT_TRUE((*target)->present);
  EXPECT_EQ((*target)->collection_key, 100u);
  auto flag = read_attribute_u32((**target), kCount);
  ASSERT_TRUE(flag.ok());

  for (const auto key : {kNoTarget, kLostTarget}) {  // collection 0; no such collection
    auto none = read_refspec_collection(t.ref(), key);
    ASSERT_TRUE(none.ok()) << none.error().message();
    EXPECT_FALSE(none->has_value());
  }

  auto word = lookup_collection_node(t.ref(), kTarget, kRefSpecType, 0);
  ASSERT_TRUE(word.ok());
  EXPECT_EQ(*word, std::optional<std::uint64_t>(kTuning));
  auto past_value = lookup_collection_node(t.ref(), kTarget, kRefSpecType, 20);
  ASSERT_FALSE(past_value.ok());
  EXPECT_EQ(past_value.error(), AttributeError::payload_size(kTarget, 28, 24));
  auto wrong_type = lookup_collection_node(t.ref(), kCount, kRefSpecType, 0);
  ASSERT_FALSE(wrong_type.ok());
  EXPECT_EQ(wrong_type.error(), AttributeError::node_type_mismatch(kCount, kRefSpecType, kU32));
  auto undefined = read_refspec_collection(t.ref(), hash_name64("Unset"));
  ASSERT_FALSE(undefined.ok());
  EXPECT_EQ(undefined.error().kind, AttributeError::Kind::kMissingDefinition);
}

TEST(TypedAttributeReads, ArrayLengthAndElements) {
  const Tuning t;
  EXPECT_EQ(read_attribute_array_length(t.ref(), hash_name64("Unset")).value(), 0u);
  EXPECT_EQ(read_attribute_array_length(t.ref(), kCount).value(), 1u);
  EXPECT_EQ(read_attribute_array_length(t.ref(101), kList).value(), 3u);

  const auto element = [&](std::uint64_t key, std::uint64_t index) {
    return read_attribute_array(t.ref(), key, index, kU32, 4, AttributeReadRequest::whole());
  };
  auto second = element(kList, 2);
  ASSERT_TRUE(second.ok() && second->has_value());
  EXPECT_EQ(u32_of((*second)->bytes), 12u);
  auto past_end = element(kList, 3);
  ASSERT_TRUE(past_end.ok());
  EXPECT_FALSE(past_end->has_value());
  auto long_head = element(kLongHeadList, 0);
  ASSERT_TRUE(long_head.ok() && long_head->has_value());
  EXPECT_EQ(u32_of((*long_head)->bytes), 42u);
  auto wrong_block = element(kWrongList, 0);
  ASSERT_FALSE(wrong_block.ok());
  EXPECT_EQ(wrong_block.error(), AttributeError::payload_size(kWrongList, 4, 2));
  auto scalar = element(kCount, 5);  // not an array: the whole value
  ASSERT_TRUE(scalar.ok() && scalar->has_value());
  EXPECT_EQ(u32_of((*scalar)->bytes), 0xCAFEu);
  auto wrong_size = read_attribute_array(t.ref(), kList, 0, kU32, 8, {});
  ASSERT_FALSE(wrong_size.ok());
  EXPECT_EQ(wrong_size.error(), AttributeError::payload_size(kList, 8, 4));
}

TEST(TypedAttributeReads, ConstructedElementsOnlyThroughPlainWindows) {
  const Tuning t;
  auto window =
      read_attribute_array(t.ref(), kBuilt, 0, kCons, 16, AttributeReadRequest::range(0, 8));
  ASSERT_TRUE(window.ok() && window->has_value()) << window.error().message();
  EXPECT_EQ(base::load_u64_be((*window)->bytes, 0), 0x1122334455667788ULL);
  for (const auto& request : {AttributeReadRequest::whole(), AttributeReadRequest::range(8, 8)}) {
    auto refused = read_attribute_array(t.ref(), kBuilt, 0, kCons, 16, request);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), AttributeError::unsupported_constructed(kBuilt));
  }
}

TEST(TypedAttributeReads, ReferenceArrays) {
  const Tuning t;
  auto narrow = read_attribute_reference_array(t.ref(), kTargets, false);
  ASSERT_TRUE(narrow.ok() && narrow->has_value()) << narrow.error().message();
  EXPECT_EQ((*narrow)->count, 2u);
  EXPECT_EQ((*narrow)->element_size, 24u);
  ASSERT_EQ((*narrow)->elements.bytes.size(), 48u);
  EXPECT_EQ(base::load_u64_be((*narrow)->elements.bytes, 32), 101u);

  auto wide = read_attribute_reference_array(t.ref(), kWideTargets, true);
  ASSERT_TRUE(wide.ok() && wide->has_value());
  EXPECT_EQ((*wide)->count, 1u);
  EXPECT_EQ((*wide)->elements.bytes.size(), 32u);

  auto mismatched = read_attribute_reference_array(t.ref(), kTargets, true);
  ASSERT_FALSE(mismatched.ok());
  EXPECT_EQ(mismatched.error(), AttributeError::node_type_mismatch(kTargets, kRefSpecType,
                                                                   kWideCollectionReferenceType));
  auto not_array = read_attribute_reference_array(t.ref(), kTarget, false);
  ASSERT_FALSE(not_array.ok());
  EXPECT_EQ(not_array.error(), AttributeError::unsupported_array(kTarget));
}

TEST(PointGraph8, InterpolatesWithOneFusedMultiplyAdd) {
  PointGraphData8 g;
  g.x = {0, 1, 2, 3, 3, 5, 6, 7};
  g.y = {0, 10, 20, 30, 99, 50, 60, 70};
  const struct {
    float x;
    float y;
  } cases[] = {
      {-1.0f, 0.0f},  // below the first point
      {7.0f, 70.0f},  // at the last point
      {9.0f, 70.0f}, {std::numeric_limits<float>::quiet_NaN(), 70.0f},
      {2.5f, 25.0f}, {3.0f, 99.0f},  // x3 = x4 = 3: the segment from the fifth point starts here
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(evaluate_point_graph8(g, c.x)),
              std::bit_cast<std::uint32_t>(c.y))
        << c.x;
  }

  // The result is rounded once: slope * dx + y0 as a fused multiply-add. For
  // these values rounding the product first gives 0x1.265508p-3 instead.
  PointGraphData8 fine;
  fine.x = {0, 3, 4, 5, 6, 7, 8, 9};
  fine.y = {1.0f / 997.0f, 1.0f, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(evaluate_point_graph8(fine, 3.0f / 7.0f), 0x1.265506p-3f);
}

TEST(PointGraph8, DecodesSixteenBigEndianFloats) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 16; ++i) {
    const auto f = be32(std::bit_cast<std::uint32_t>(static_cast<float>(i)));
    bytes.insert(bytes.end(), f.begin(), f.end());
  }
  const auto g = point_graph8_from_bytes(std::span<const std::uint8_t, 64>(bytes.data(), 64));
  EXPECT_EQ(g.x[7], 7.0f);
  EXPECT_EQ(g.y[0], 8.0f);
}

}  // namespace
}  // namespace tarvo2::core::assets::attributes
