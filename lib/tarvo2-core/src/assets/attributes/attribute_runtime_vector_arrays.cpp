#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime_vector_arrays.hpp"

#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime_array_length.hpp"
#include "lib/tarvo2-formats/src/attrib/attribute_flags.hpp"

namespace tarvo2::core::assets::attributes {

using base::Err;

namespace {

struct Window {
  std::uint64_t start;
  std::uint64_t length;
};

struct ConstructedElement {
  std::uint64_t type_key;
  std::uint64_t size;
  Window windows[6];
  std::size_t window_count;
};

// Constructed elements hold pointers and run-time state; only these windows
// are plain data.
constexpr ConstructedElement kConstructedElements[] = {
    {0x37eeae390851cff9ULL, 32, {{24, 4}, {8, 8}}, 2},
    {0xe4aac2eabc053d0aULL, 32, {{24, 4}, {8, 8}}, 2},
    {0x761c03280f994647ULL, 16, {{0, 8}}, 1},
    {0xa0a8bf1ba3b36a68ULL, 40, {{24, 12}, {8, 8}}, 2},
    {0xd6778895b505d1dbULL, 56, {{24, 4}, {28, 4}, {0, 8}, {8, 8}, {32, 8}, {40, 8}}, 6},
};

}  // namespace

bool constructed_window_permitted(std::uint64_t type_key, std::uint64_t element_size,
                                  std::uint64_t start, std::uint64_t length) {
  for (const auto& e : kConstructedElements) {
    if (e.type_key != type_key || e.size != element_size) continue;
    for (std::size_t i = 0; i < e.window_count; ++i) {
      if (e.windows[i].start == start && e.windows[i].length == length) return true;
    }
  }
  return false;
}

AttributeMaybe<AttributeValueView> read_attribute_array(const AttributeCollectionRef& ref,
                                                        std::uint64_t key, std::uint64_t index,
                                                        std::uint64_t type_key,
                                                        std::uint64_t element_size,
                                                        const AttributeReadRequest& request) {
  const auto lookup = TARVO2_TRY(lookup_attribute(ref, key));
  if (!lookup) return std::nullopt;
  const AttributeDatabaseShared& db = *ref.database;
  const AttributeNode& node = *lookup->node;
  const AttributeDefinition* def =
      TARVO2_TRY(checked_array_definition(db, *lookup, key, type_key, element_size));
  if (!(node.flags & formats::attrib::kEntryArray))
    return resolve_attribute_view(ref, *lookup, key, request);
  if (node.flags &
      (formats::attrib::kEntryInLayout | formats::attrib::kEntryInClassStatic | formats::attrib::kEntryInline)) {
    return Err(AttributeError::unsupported_array(key));
  }
  const bool is_range = request.kind == AttributeReadRequest::Kind::kRange;
  if ((node.flags & formats::attrib::kEntryCopiedToLayout) ||
      (def->flags & formats::attrib::kDefinitionCopiedToLayout)) {
    if (!is_range ||
        !constructed_window_permitted(type_key, element_size, request.start, request.length)) {
      return Err(AttributeError::unsupported_constructed(key));
    }
  }
  if (!node.stored_present) return Err(AttributeError::unsupported_array(key));
  const auto base = TARVO2_TRY(resolve_slot(db, node.stored_slot));
  if (!base) return Err(AttributeError::unsupported_array(key));
  const AttributeArrayBlock block{*base, AttributeStorageOrigin::StoredPointer};
  const auto head = TARVO2_TRY(read_array_head(db, block));
  if (index >= head.count) return std::nullopt;
  if (head.element_size != element_size) {
    return Err(AttributeError::payload_size(key, element_size, head.element_size));
  }
  // Both factors are below 2^16 after the checks above.
  const std::uint64_t offset = element_size * index + head.elements_offset();
  if (is_range) {
    if (request.start > ~0ULL - offset) {
      return Err(AttributeError::byte_range(base->page, ~0ULL, request.length));
    }
    return TARVO2_TRY(make_value_range(db, base->page, base->offset, offset + request.start,
                                       request.length, AttributeStorageOrigin::StoredPointer));
  }
  return read_value_at(db, *base, offset, element_size, AttributeStorageOrigin::StoredPointer,
                       request);
}

}  // namespace tarvo2::core::assets::attributes
