#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-formats/src/attrib/attribute_flags.hpp"

namespace tarvo2::core::assets::attributes {

using base::Err;

namespace {

constexpr std::uint64_t kAllOnes = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kU32Max = 0xFFFFFFFFULL;

[[noreturn]] void missing_entry() {
  base::panic("no entry found for key");
}

AttributeMaybe<AttributeValueView> maybe(AttributeResult<AttributeValueView> result) {
  if (!result.ok()) return Err(std::move(result).error());
  return std::move(result).value();
}

template <typename Value>
const Value* find_in_run(const std::vector<std::uint64_t>& keys, const std::vector<Value>& values,
                         std::uint32_t begin, std::uint32_t count, std::uint64_t key) {
  const auto first = keys.begin() + begin;
  const auto last = first + count;
  const auto it = std::lower_bound(first, last, key);
  if (it == last || *it != key) return nullptr;
  return &values[static_cast<std::size_t>(it - keys.begin())];
}

std::string location_text(const AttributePointerLocation& slot) {
  return fmt::format("AttributePointerLocation {{ dependency_index: {}, offset: {} }}",
                     slot.dependency_index, slot.offset);
}

}  // namespace

const char* attribute_storage_origin_name(AttributeStorageOrigin origin) {
  switch (origin) {
    case AttributeStorageOrigin::Inline:
      return "Inline";
    case AttributeStorageOrigin::CollectionLayout:
      return "CollectionLayout";
    case AttributeStorageOrigin::StoredPointer:
      return "StoredPointer";
  }
  return "Inline";
}

// ---- AttributeError -------------------------------------------------------

AttributeError AttributeError::metadata(const AttributeFileError& file) {
  return {.kind = Kind::kMetadata, .file = file};
}

AttributeError AttributeError::dependency_binding(std::uint64_t index) {
  return {.kind = Kind::kDependencyBinding, .index = index};
}

AttributeError AttributeError::duplicate_class(std::uint64_t class_key) {
  return {.kind = Kind::kDuplicateClass, .class_key = class_key};
}

AttributeError AttributeError::duplicate_definition(std::uint64_t class_key, std::uint64_t key) {
  return {.kind = Kind::kDuplicateDefinition, .class_key = class_key, .key = key};
}

AttributeError AttributeError::duplicate_collection(std::uint64_t class_key,
                                                    std::uint64_t collection) {
  return {.kind = Kind::kDuplicateCollection, .class_key = class_key, .collection = collection};
}

AttributeError AttributeError::duplicate_node(std::uint64_t class_key, std::uint64_t collection,
                                              std::uint64_t key) {
  return {
      .kind = Kind::kDuplicateNode, .class_key = class_key, .collection = collection, .key = key};
}

AttributeError AttributeError::class_identity(std::uint64_t exported, std::uint64_t stored) {
  return {.kind = Kind::kClassIdentity, .class_key = exported, .key = stored};
}

AttributeError AttributeError::missing_class(std::uint64_t class_key) {
  return {.kind = Kind::kMissingClass, .class_key = class_key};
}

AttributeError AttributeError::missing_parent(std::uint64_t class_key, std::uint64_t collection,
                                              std::uint64_t parent) {
  return {.kind = Kind::kMissingParent,
          .class_key = class_key,
          .collection = collection,
          .key = parent};
}

AttributeError AttributeError::parent_cycle(std::uint64_t class_key, std::uint64_t collection) {
  return {.kind = Kind::kParentCycle, .class_key = class_key, .collection = collection};
}

AttributeError AttributeError::missing_definition(std::uint64_t class_key, std::uint64_t key) {
  return {.kind = Kind::kMissingDefinition, .class_key = class_key, .key = key};
}

AttributeError AttributeError::invalid_node_type_index(std::uint64_t key, std::uint16_t index) {
  return {.kind = Kind::kInvalidNodeTypeIndex, .key = key, .index = index};
}

AttributeError AttributeError::node_type_mismatch(std::uint64_t key, std::uint64_t node_type,
                                                  std::uint64_t definition_type) {
  return {.kind = Kind::kNodeTypeMismatch,
          .class_key = node_type,
          .collection = definition_type,
          .key = key};
}

AttributeError AttributeError::unsupported_array(std::uint64_t key) {
  return {.kind = Kind::kUnsupportedArray, .key = key};
}

AttributeError AttributeError::unsupported_constructed(std::uint64_t key) {
  return {.kind = Kind::kUnsupportedConstructed, .key = key};
}

AttributeError AttributeError::unsupported_class_static_storage(std::uint64_t class_key,
                                                                std::uint64_t key) {
  return {.kind = Kind::kUnsupportedClassStaticStorage, .class_key = class_key, .key = key};
}

AttributeError AttributeError::unsupported_export_pointer(AttributePointerLocation slot) {
  return {.kind = Kind::kUnsupportedExportPointer, .slot = slot};
}

AttributeError AttributeError::missing_relocation(AttributePointerLocation slot,
                                                  std::uint32_t raw_word) {
  return {.kind = Kind::kMissingRelocation, .slot = slot, .raw_word = raw_word};
}

AttributeError AttributeError::null_relative_base(AttributeStorageOrigin origin,
                                                  std::uint64_t offset) {
  return {.kind = Kind::kNullRelativeBase, .offset = offset, .origin = origin};
}

AttributeError AttributeError::byte_range(std::uint16_t dependency, std::uint64_t offset,
                                          std::uint64_t size) {
  return {.kind = Kind::kByteRange, .index = dependency, .offset = offset, .size = size};
}

AttributeError AttributeError::inline_size(std::uint64_t key, std::uint64_t size) {
  return {.kind = Kind::kInlineSize, .key = key, .size = size};
}

AttributeError AttributeError::scalar_size(std::uint64_t size) {
  return {.kind = Kind::kScalarSize, .size = size};
}

AttributeError AttributeError::payload_size(std::uint64_t key, std::uint64_t expected,
                                            std::uint64_t actual) {
  return {.kind = Kind::kPayloadSize, .key = key, .offset = actual, .size = expected};
}

AttributeError AttributeError::relocated_payload(AttributePointerLocation slot) {
  return {.kind = Kind::kRelocatedPayload, .slot = slot};
}

AttributeError AttributeError::unterminated_text(std::uint16_t dependency, std::uint64_t offset) {
  return {.kind = Kind::kUnterminatedText, .index = dependency, .offset = offset};
}

std::string AttributeError::message() const {
  switch (kind) {
    case Kind::kMetadata:
      return "attribute metadata: " + file.message();
    case Kind::kDependencyBinding:
      return fmt::format("invalid dependency binding {}", index);
    case Kind::kDuplicateClass:
      return fmt::format("duplicate class {:016x}", class_key);
    case Kind::kDuplicateDefinition:
      return fmt::format("duplicate definition {:016x}/{:016x}", class_key, key);
    case Kind::kDuplicateCollection:
      return fmt::format("duplicate collection {:016x}/{:016x}", class_key, collection);
    case Kind::kDuplicateNode:
      return fmt::format("duplicate node {:016x}/{:016x}/{:016x}", class_key, collection, key);
    case Kind::kClassIdentity:
      return fmt::format("class identity mismatch {:016x}/{:016x}", class_key, key);
    case Kind::kMissingClass:
      return fmt::format("missing class {:016x}", class_key);
    case Kind::kMissingParent:
      return fmt::format("missing parent {:016x} for {:016x}/{:016x}", key, class_key, collection);
    case Kind::kParentCycle:
      return fmt::format("cyclic parents for {:016x}/{:016x}", class_key, collection);
    case Kind::kMissingDefinition:
      return fmt::format("missing definition {:016x}/{:016x}", class_key, key);
    case Kind::kInvalidNodeTypeIndex:
      return fmt::format("invalid type index {} for node {:016x}", index, key);
    case Kind::kNodeTypeMismatch:
      return fmt::format("node {:016x} type {:016x} differs from definition {:016x}", key,
                         class_key, collection);
    case Kind::kUnsupportedArray:
      return fmt::format("unsupported array {:016x}", key);
    case Kind::kUnsupportedConstructed:
      return fmt::format("unsupported constructed value {:016x}", key);
    case Kind::kUnsupportedClassStaticStorage:
      return fmt::format("unimplemented registered class-static storage for {:016x}/{:016x}",
                         class_key, key);
    case Kind::kUnsupportedExportPointer:
      return "unsupported export pointer at " + location_text(slot);
    case Kind::kMissingRelocation:
      return fmt::format("unresolved word {:08x} at {}", raw_word, location_text(slot));
    case Kind::kNullRelativeBase:
      return fmt::format("null {} base with offset {}", attribute_storage_origin_name(origin),
                         offset);
    case Kind::kByteRange:
      return fmt::format("invalid dependency {} byte range {}+{}", index, offset, size);
    case Kind::kInlineSize:
      return fmt::format("inline value {:016x} exceeds four bytes: {}", key, size);
    case Kind::kScalarSize:
      return fmt::format("expected four-byte scalar, found {} bytes", size);
    case Kind::kPayloadSize:
      return fmt::format("attribute {:016x} requires {} bytes, found {}", key, size, offset);
    case Kind::kRelocatedPayload:
      return "unsupported relocated pointer within returned payload at " + location_text(slot);
    case Kind::kUnterminatedText:
      return fmt::format("unterminated attribute text at dependency {}+{}", index, offset);
  }
  return {};
}

std::string fmt_attribute_error(const AttributeError& error) {
  return error.message();
}

// ---- the database ---------------------------------------------------------

const AttributeClassRecord* AttributeDatabaseShared::find_class(std::uint64_t class_key) const {
  const auto it =
      std::lower_bound(classes.begin(), classes.end(), class_key,
                       [](const AttributeClassRecord& r, std::uint64_t k) { return r.key < k; });
  if (it == classes.end() || it->key != class_key) return nullptr;
  return &*it;
}

const AttributeCollectionRecord* AttributeDatabaseShared::find_collection(
    std::uint64_t class_key, std::uint64_t collection_key) const {
  const auto it = std::lower_bound(
      collections.begin(), collections.end(), std::pair(class_key, collection_key),
      [](const AttributeCollectionRecord& r, const std::pair<std::uint64_t, std::uint64_t>& k) {
        return std::pair(r.class_key, r.collection_key) < k;
      });
  if (it == collections.end() || it->class_key != class_key ||
      it->collection_key != collection_key) {
    return nullptr;
  }
  return &*it;
}

const AttributeDefinition* AttributeDatabaseShared::find_definition(const AttributeClassRecord& cls,
                                                                    std::uint64_t key) const {
  return find_in_run(definition_keys, definitions, cls.definitions_begin, cls.definitions_count,
                     key);
}

const AttributeNode* AttributeDatabaseShared::find_layout_node(const AttributeClassRecord& cls,
                                                               std::uint64_t key) const {
  return find_in_run(layout_keys, layout_nodes, cls.layout_begin, cls.layout_count, key);
}

const AttributeNode* AttributeDatabaseShared::find_node(const AttributeCollectionRecord& collection,
                                                        std::uint64_t key) const {
  if (!collection.may_hold(key)) return nullptr;
  return find_in_run(node_keys, nodes, collection.nodes_begin, collection.nodes_count, key);
}

bool AttributeDatabaseShared::pointer_word_in(std::uint16_t page, std::uint64_t first,
                                              std::uint64_t last) const {
  if (page >= pointer_starts.size() || first > last) return false;
  const auto& bits = pointer_starts[page];
  const std::uint64_t limit = static_cast<std::uint64_t>(bits.size()) * 64;
  if (first >= limit) return false;
  if (last >= limit) last = limit - 1;
  std::size_t word = static_cast<std::size_t>(first / 64);
  const std::size_t last_word = static_cast<std::size_t>(last / 64);
  std::uint64_t mask = ~0ULL << (first % 64);
  for (; word <= last_word; ++word) {
    if (word == last_word) mask &= ~0ULL >> (63 - last % 64);
    if (bits[word] & mask) return true;
    mask = ~0ULL;
  }
  return false;
}

void AttributeDatabaseShared::index_pointer_words() {
  pointer_starts.assign(pages.size(), {});
  for (std::size_t p = 0; p < pages.size(); ++p) {
    pointer_starts[p].assign((pages[p].bytes->size() + 63) / 64, 0);
  }
  for (const std::uint64_t key : fixups.keys()) {
    const auto page = static_cast<std::size_t>(key >> 32);
    const auto offset = static_cast<std::size_t>(key & 0xFFFFFFFFU);
    // The fix-up map only holds words inside their page.
    pointer_starts[page][offset / 64] |= 1ULL << (offset % 64);
  }
}

void cache_slot_fixup(AttributeSlot& slot, const AttributeFixupMap& fixups) {
  const AttributePointerTarget* target =
      fixups.find(slot.location.dependency_index, slot.location.offset);
  if (target == nullptr) {
    slot.fixup = AttributeSlot::Fixup::kNone;
    return;
  }
  slot.target_page = target->page;
  slot.target = target->value;
  switch (target->kind) {
    case AttributePointerTarget::Kind::kNull:
      slot.fixup = AttributeSlot::Fixup::kNull;
      break;
    case AttributePointerTarget::Kind::kInPage:
      slot.fixup = AttributeSlot::Fixup::kInPage;
      break;
    case AttributePointerTarget::Kind::kExternal:
      slot.fixup = AttributeSlot::Fixup::kExternal;
      break;
  }
}

namespace {

// The slot's fix-up, from the mount's cache or looked up now.
AttributeSlot with_fixup(const AttributeDatabaseShared& db, const AttributeSlot& slot) {
  if (slot.fixup != AttributeSlot::Fixup::kUnknown) return slot;
  AttributeSlot resolved = slot;
  cache_slot_fixup(resolved, db.fixups);
  return resolved;
}

}  // namespace

std::span<const std::uint8_t> attribute_value_bytes(const AttributeValueRange& range) {
  if (!range.page) return {};
  return std::span<const std::uint8_t>(*range.page).subspan(range.start, range.end - range.start);
}

AttributeValueRange to_value_range(const AttributeDatabaseShared& db,
                                   const AttributeValueView& view) {
  AttributeValueRange r;
  r.page = db.pages[view.page].bytes;
  r.page_length = r.page->size();
  r.start = view.start;
  r.end = view.end;
  r.origin = view.origin;
  return r;
}

const AttributeClassRecord& reference_class(const AttributeCollectionRef& ref) {
  if (ref.class_record != nullptr) return *ref.class_record;
  if (!ref.database) missing_entry();
  const auto* cls = ref.database->find_class(ref.class_key);
  if (cls == nullptr) missing_entry();
  return *cls;
}

const AttributeCollectionRecord& reference_collection(const AttributeCollectionRef& ref) {
  if (ref.collection_record != nullptr) return *ref.collection_record;
  if (!ref.database) missing_entry();
  const auto* c = ref.database->find_collection(ref.class_key, ref.collection_key);
  if (c == nullptr) missing_entry();
  return *c;
}

AttributeCollectionRef collection_ref(const AttributeDatabase& db, std::uint64_t class_key,
                                      std::uint64_t collection_key) {
  AttributeCollectionRef ref;
  ref.class_key = class_key;
  ref.collection_key = collection_key;
  ref.database = db;
  if (!db) return ref;
  const auto* cls = db->find_class(class_key);
  const auto* collection = db->find_collection(class_key, collection_key);
  if (cls == nullptr || collection == nullptr) return ref;
  ref.present = true;
  ref.layout_present = true;
  ref.layout_slot = collection->layout_slot;
  ref.class_record = cls;
  ref.collection_record = collection;
  return ref;
}

bool has_collection(const AttributeDatabaseShared& db, std::uint64_t class_key,
                    std::uint64_t collection_key) {
  return std::binary_search(db.collection_index.begin(), db.collection_index.end(),
                            std::pair(class_key, collection_key));
}

AttributeResult<std::vector<std::uint64_t>> list_class_collections(
    const AttributeDatabaseShared& db, std::uint64_t class_key) {
  if (db.find_class(class_key) == nullptr) return Err(AttributeError::missing_class(class_key));
  std::vector<std::uint64_t> keys;
  auto it = std::lower_bound(
      db.collections.begin(), db.collections.end(), class_key,
      [](const AttributeCollectionRecord& r, std::uint64_t k) { return r.class_key < k; });
  for (; it != db.collections.end() && it->class_key == class_key; ++it) {
    keys.push_back(it->collection_key);
  }
  return keys;
}

// ---- lookup ---------------------------------------------------------------

AttributeMaybe<AttributeLookup> lookup_attribute(const AttributeCollectionRef& ref,
                                                 std::uint64_t key) {
  if (!ref.present) return std::nullopt;
  const AttributeDatabaseShared& db = *ref.database;
  const AttributeClassRecord& cls = reference_class(ref);
  const AttributeCollectionRecord& requested = reference_collection(ref);

  // Mounting rejects missing parents and cycles, so the walk ends.
  const AttributeCollectionRecord* c = &requested;
  for (;;) {
    if (const AttributeNode* node = db.find_node(*c, key)) {
      return AttributeLookup{&cls, c, ref.class_key, node};
    }
    if (c->parent_key == 0) break;
    if (c->parent_index == AttributeCollectionRecord::kNoParent) missing_entry();
    c = &db.collections[c->parent_index];
  }

  const AttributeNode* layout = db.find_layout_node(cls, key);
  if (layout == nullptr) return std::nullopt;
  // A class-supplied value lives in the requested collection's layout block,
  // so that block must exist.
  const auto base = TARVO2_TRY(resolve_slot(db, requested.layout_slot));
  if (!base) return std::nullopt;
  return AttributeLookup{&cls, &requested, ref.class_key, layout};
}

// ---- resolution -----------------------------------------------------------

AttributeResult<AttributeValueView> make_value_range(const AttributeDatabaseShared& db,
                                                     std::uint16_t page, std::uint64_t base,
                                                     std::uint64_t offset, std::uint64_t size,
                                                     AttributeStorageOrigin origin) {
  if (offset > kAllOnes - base) return Err(AttributeError::byte_range(page, kAllOnes, size));
  const std::uint64_t first = base + offset;
  if (size > kAllOnes - first) return Err(AttributeError::byte_range(page, first, size));
  const std::uint64_t end = first + size;
  if (page >= db.pages.size() || end > db.pages[page].bytes->size()) {
    return Err(AttributeError::byte_range(page, first, size));
  }
  if (size > 0) {
    // A pointer word that starts up to three bytes before the value overlaps
    // it; handing out those bytes would expose an unrelocated pointer.
    const std::uint64_t low = first >= 3 ? first - 3 : 0;
    const std::uint64_t high = end - 1;
    if (high > kU32Max) return Err(AttributeError::byte_range(page, first, size));
    if (db.pointer_word_in(page, low, high)) {
      if (auto hit = db.fixups.first_in(page, static_cast<std::uint32_t>(low),
                                        static_cast<std::uint32_t>(high))) {
        return Err(AttributeError::relocated_payload({page, *hit}));
      }
    }
  }
  AttributeValueView view;
  view.page = page;
  view.start = static_cast<std::size_t>(first);
  view.end = static_cast<std::size_t>(end);
  view.origin = origin;
  view.bytes = db.pages[page].view().subspan(view.start, view.end - view.start);
  return view;
}

AttributeMaybe<AttributeValueView> read_text_at(const AttributeDatabaseShared& db,
                                                AttributeBase word) {
  const std::uint16_t p = word.page;
  const std::uint64_t w = word.offset;
  if (p >= db.pages.size() || w > kU32Max || w + 4 > db.pages[p].bytes->size()) {
    return Err(AttributeError::byte_range(p, w, 4));
  }
  const auto w32 = static_cast<std::uint32_t>(w);
  // Another pointer word overlapping this one means the word is not a pointer.
  const auto high = static_cast<std::uint32_t>(std::min<std::uint64_t>(w + 3, kU32Max));
  const std::uint32_t low = w32 >= 3 ? w32 - 3 : 0;
  if (db.pointer_word_in(p, low, high)) {
    if (w32 > 0) {
      if (auto hit = db.fixups.first_in(p, low, w32 - 1)) {
        return Err(AttributeError::relocated_payload({p, *hit}));
      }
    }
    if (auto hit = db.fixups.first_in(p, w32 + 1, high)) {
      return Err(AttributeError::relocated_payload({p, *hit}));
    }
  }
  const AttributePointerTarget* target =
      db.pointer_word_in(p, w32, w32) ? db.fixups.find(p, w32) : nullptr;
  if (target == nullptr) {
    const std::uint32_t raw = base::load_u32_be(db.pages[p].view(), w32);
    if (raw == 0) return std::nullopt;
    return Err(AttributeError::missing_relocation({p, w32}, raw));
  }
  switch (target->kind) {
    case AttributePointerTarget::Kind::kNull:
      return std::nullopt;
    case AttributePointerTarget::Kind::kExternal:
      return Err(AttributeError::unsupported_export_pointer({p, w32}));
    case AttributePointerTarget::Kind::kInPage:
      break;
  }
  const std::uint16_t q = target->page;
  const std::uint64_t t = target->value;
  if (t > kU32Max) return Err(AttributeError::byte_range(q, kAllOnes, 0));
  if (q >= db.pages.size() || t > db.pages[q].bytes->size()) {
    return Err(AttributeError::byte_range(q, t, 1));
  }
  const auto page = db.pages[q].view();
  const auto rest = page.subspan(static_cast<std::size_t>(t));
  const void* nul = rest.empty() ? nullptr : std::memchr(rest.data(), 0, rest.size());
  if (nul == nullptr) return Err(AttributeError::unterminated_text(q, t));
  const auto length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - rest.data());
  auto view =
      TARVO2_TRY(make_value_range(db, q, t, 0, length + 1, AttributeStorageOrigin::StoredPointer));
  view.end -= 1;
  view.bytes = view.bytes.first(length);
  return view;
}

AttributeMaybe<AttributeValueView> read_value_at(const AttributeDatabaseShared& db,
                                                 AttributeBase base, std::uint64_t offset,
                                                 std::uint64_t size, AttributeStorageOrigin origin,
                                                 const AttributeReadRequest& request) {
  const std::uint16_t p = base.page;
  switch (request.kind) {
    case AttributeReadRequest::Kind::kWhole:
      return maybe(make_value_range(db, p, base.offset, offset, size, origin));
    case AttributeReadRequest::Kind::kRange: {
      if (request.start > size || request.length > size - request.start) {
        return Err(AttributeError::scalar_size(size));
      }
      if (request.start > kAllOnes - offset) {
        return Err(AttributeError::byte_range(p, kAllOnes, request.length));
      }
      return maybe(
          make_value_range(db, p, base.offset, offset + request.start, request.length, origin));
    }
    case AttributeReadRequest::Kind::kText:
    case AttributeReadRequest::Kind::kTextAt: {
      std::uint64_t within = 0;
      if (request.kind == AttributeReadRequest::Kind::kText) {
        if (size != 4) return Err(AttributeError::scalar_size(size));
      } else {
        if (request.start > size || size - request.start < 4) {
          return Err(AttributeError::scalar_size(size));
        }
        within = request.start;
      }
      // base + offset + within, each sum checked.
      if (offset > kU32Max || within > kU32Max || base.offset > kU32Max ||
          base.offset + offset + within > kU32Max) {
        return Err(AttributeError::byte_range(p, kAllOnes, 4));
      }
      return read_text_at(db, {p, base.offset + offset + within});
    }
  }
  return std::nullopt;
}

AttributeMaybe<AttributeBase> resolve_slot(const AttributeDatabaseShared& db,
                                           const AttributeSlot& given) {
  const AttributeSlot slot = with_fixup(db, given);
  switch (slot.fixup) {
    case AttributeSlot::Fixup::kUnknown:
    case AttributeSlot::Fixup::kNone:
      if (slot.raw_word != 0) {
        return Err(AttributeError::missing_relocation(slot.location, slot.raw_word));
      }
      return std::nullopt;
    case AttributeSlot::Fixup::kNull:
      return std::nullopt;
    case AttributeSlot::Fixup::kExternal:
      return Err(AttributeError::unsupported_export_pointer(slot.location));
    case AttributeSlot::Fixup::kInPage:
      break;
  }
  if (slot.target > kU32Max) return Err(AttributeError::byte_range(slot.target_page, kAllOnes, 0));
  return AttributeBase{slot.target_page, slot.target};
}

AttributeMaybe<AttributeValueView> read_through_slot(const AttributeDatabaseShared& db,
                                                     const AttributeSlot& slot,
                                                     std::uint64_t offset, std::uint64_t size,
                                                     AttributeStorageOrigin origin,
                                                     const AttributeReadRequest& request) {
  const auto base = TARVO2_TRY(resolve_slot(db, slot));
  if (!base) {
    if (offset != 0) return Err(AttributeError::null_relative_base(origin, offset));
    return std::nullopt;
  }
  return read_value_at(db, *base, offset, size, origin, request);
}

AttributeMaybe<AttributeValueRange> resolve_attribute_reference(const AttributeDatabaseShared& db,
                                                                const AttributeSlot& slot,
                                                                std::uint64_t offset,
                                                                std::uint64_t size,
                                                                AttributeStorageOrigin origin) {
  const auto view =
      TARVO2_TRY(read_through_slot(db, slot, offset, size, origin, AttributeReadRequest::whole()));
  if (!view) return std::nullopt;
  return to_value_range(db, *view);
}

AttributeMaybe<AttributeValueView> resolve_attribute_view(const AttributeCollectionRef& ref,
                                                          const AttributeLookup& lookup,
                                                          std::uint64_t key,
                                                          const AttributeReadRequest& request) {
  if (!ref.present) return std::nullopt;
  const AttributeDatabaseShared& db = *ref.database;
  const AttributeNode& node = *lookup.node;
  if (node.flags & formats::attrib::kEntryArray) return Err(AttributeError::unsupported_array(key));
  if (node.flags & formats::attrib::kEntryCopiedToLayout)
    return Err(AttributeError::unsupported_constructed(key));
  const AttributeDefinition* def = db.node_definition(*lookup.cls, node, key);
  if (def == nullptr) return Err(AttributeError::missing_definition(lookup.class_key, key));
  if (!node.has_type) return Err(AttributeError::invalid_node_type_index(key, node.type_index));
  if (node.type_key != def->type_key) {
    return Err(AttributeError::node_type_mismatch(key, node.type_key, def->type_key));
  }
  if (def->flags & formats::attrib::kDefinitionCopiedToLayout) {
    return Err(AttributeError::unsupported_constructed(key));
  }
  const std::uint64_t size = def->size;

  if (node.flags & formats::attrib::kEntryInline) {
    if (size > 4) return Err(AttributeError::inline_size(key, size));
    if (!node.stored_present) base::panic("only explicit nodes carry inline flag");
    const auto& at = node.stored_slot.location;
    return read_value_at(db, {at.dependency_index, at.offset}, 0, size,
                         AttributeStorageOrigin::Inline, request);
  }
  if ((node.flags & (formats::attrib::kEntryInLayout | formats::attrib::kEntryInClassStatic)) &&
      node.stored_present &&
      with_fixup(db, node.stored_slot).fixup != AttributeSlot::Fixup::kNone) {
    return Err(AttributeError::relocated_payload(node.stored_slot.location));
  }
  if (node.flags & formats::attrib::kEntryInLayout) {
    return read_through_slot(db, lookup.collection->layout_slot, node.layout_offset, size,
                             AttributeStorageOrigin::CollectionLayout, request);
  }
  if (node.flags & formats::attrib::kEntryInClassStatic) {
    return Err(AttributeError::unsupported_class_static_storage(lookup.class_key, key));
  }
  if (!node.stored_present) base::panic("constructed layout node always has layout flag");
  return read_through_slot(db, node.stored_slot, 0, size, AttributeStorageOrigin::StoredPointer,
                           request);
}

AttributeMaybe<AttributeValueRange> resolve_attribute_node(const AttributeCollectionRef& ref,
                                                           const AttributeLookup& lookup,
                                                           std::uint64_t key,
                                                           const AttributeReadRequest& request) {
  const auto view = TARVO2_TRY(resolve_attribute_view(ref, lookup, key, request));
  if (!view) return std::nullopt;
  return to_value_range(*ref.database, *view);
}

AttributeMaybe<AttributeValueView> lookup_resolved_view(const AttributeCollectionRef& ref,
                                                        std::uint64_t key) {
  const auto lookup = TARVO2_TRY(lookup_attribute(ref, key));
  if (!lookup) return std::nullopt;
  return resolve_attribute_view(ref, *lookup, key, AttributeReadRequest::whole());
}

AttributeMaybe<AttributeValueRange> lookup_resolved_attribute(const AttributeCollectionRef& ref,
                                                              std::uint64_t key) {
  const auto view = TARVO2_TRY(lookup_resolved_view(ref, key));
  if (!view) return std::nullopt;
  return to_value_range(*ref.database, *view);
}

}  // namespace tarvo2::core::assets::attributes
