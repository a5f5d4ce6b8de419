#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime_references.hpp"

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-formats/src/attrib/attribute_flags.hpp"

namespace tarvo2::core::assets::attributes {

using base::Err;

AttributeMaybe<std::uint64_t> lookup_collection_node(const AttributeCollectionRef& ref,
                                                     std::uint64_t key, std::uint64_t type_key,
                                                     std::uint64_t offset) {
  if (!ref.present) return std::nullopt;
  const AttributeDatabaseShared& db = *ref.database;
  const AttributeDefinition* def = db.find_definition(reference_class(ref), key);
  if (def == nullptr) return Err(AttributeError::missing_definition(ref.class_key, key));
  if (def->type_key != type_key) {
    return Err(AttributeError::node_type_mismatch(key, type_key, def->type_key));
  }
  if (offset > def->size || def->size - offset < 8) {
    const std::uint64_t needed = offset > ~0ULL - 8 ? ~0ULL : offset + 8;
    return Err(AttributeError::payload_size(key, needed, def->size));
  }

  const AttributeCollectionRecord* c = &reference_collection(ref);
  for (;;) {
    if (const AttributeNode* node = db.find_node(*c, key)) {
      if (node->flags & formats::attrib::kEntryArray) return Err(AttributeError::unsupported_array(key));
      if (!node->has_type || node->type_key != type_key) {
        return Err(
            AttributeError::node_type_mismatch(key, node->has_type ? node->type_key : 0, type_key));
      }
      if (node->flags &
          (formats::attrib::kEntryInLayout | formats::attrib::kEntryInClassStatic | formats::attrib::kEntryInline)) {
        return Err(AttributeError::unsupported_constructed(key));
      }
      if (!node->stored_present) base::panic("explicit collection node retains its stored word");
      const auto value = TARVO2_TRY(read_through_slot(db, node->stored_slot, offset, 8,
                                                      AttributeStorageOrigin::StoredPointer,
                                                      AttributeReadRequest::whole()));
      if (!value) return std::nullopt;
      if (value->bytes.size() != 8) base::panic("checked eight bytes");
      return base::load_u64_be(value->bytes, 0);
    }
    if (c->parent_key == 0) return std::nullopt;
    if (c->parent_index == AttributeCollectionRecord::kNoParent) {
      base::panic("no entry found for key");
    }
    c = &db.collections[c->parent_index];
  }
}

AttributeMaybe<AttributeCollectionRef> read_refspec_collection(const AttributeCollectionRef& ref,
                                                               std::uint64_t key) {
  const auto collection = TARVO2_TRY(lookup_collection_node(ref, key, kRefSpecType, 8));
  const auto cls = TARVO2_TRY(lookup_collection_node(ref, key, kRefSpecType, 0));
  if (!collection || !cls || *collection == 0 || *cls == 0) return std::nullopt;
  if (!has_collection(*ref.database, *cls, *collection)) return std::nullopt;
  return collection_ref(ref.database, *cls, *collection);
}

}  // namespace tarvo2::core::assets::attributes
