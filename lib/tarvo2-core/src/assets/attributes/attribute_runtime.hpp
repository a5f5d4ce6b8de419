#pragma once

// The mounted attribute database and the lookup of one attribute's value.
//
// A database is mounted once (attribute_runtime_mounted.hpp) and then shared,
// immutable, by counted references. Every read takes an
// AttributeCollectionRef: the attribute is looked up in the collection, then
// in its ancestors, then in the class's layout; its bytes are located inline
// in the node's stored word, in the collection's layout block or behind a
// relocated pointer, checked against their page and against pointer words
// that would overlap them, and handed back as a view of the page bytes.
//
// Reads are on the simulation's hot path: they allocate nothing and search
// sorted key arrays (binary search); nothing walks every attribute. Absent is
// a normal result (std::nullopt), distinct from an AttributeError.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/attrib/attribute_file.hpp"
#include "lib/tarvo2-formats/src/attrib/attribute_flags.hpp"

namespace tarvo2::core::assets::attributes {

using formats::attrib::AttributeFileError;
using formats::attrib::AttributeFixupMap;
using formats::attrib::AttributePointerTarget;

// Where a 4-byte pointer word lies: page and byte offset.
struct AttributePointerLocation {
  std::uint16_t dependency_index = 0;
  std::uint32_t offset = 0;
  bool operator==(const AttributePointerLocation&) const = default;
};

// A pointer word's location and the raw word stored there in the file. A word
// without a fix-up is no value when 0 and an error otherwise.
//
// Slots made by a mount also carry their fix-up, looked up once then, so that
// reads through them need no search; a slot made elsewhere (kUnknown) is
// looked up when read.
struct AttributeSlot {
  enum class Fixup : std::uint8_t { kUnknown, kNone, kNull, kInPage, kExternal };
  AttributePointerLocation location;
  std::uint32_t raw_word = 0;
  Fixup fixup = Fixup::kUnknown;
  std::uint16_t target_page = 0;
  std::uint64_t target = 0;  // in-page offset or external value
};

// Fills `slot`'s fix-up from `fixups`.
void cache_slot_fixup(AttributeSlot& slot, const AttributeFixupMap& fixups);

struct AttributeNode {
  static constexpr std::uint32_t kNoDefinition = 0xFFFFFFFFU;
  std::uint64_t type_key = 0;  // or the raw type index when !has_type
  AttributeSlot stored_slot;   // meaningful when stored_present
  std::uint32_t layout_offset = 0;
  std::uint16_t type_index = 0;
  std::uint8_t flags = 0;
  bool has_type = false;
  bool stored_present = false;
  // The class's definition of the node's key (into definitions), found once
  // by the mount; kNoDefinition when the class does not define it.
  std::uint32_t definition_index = kNoDefinition;
};

// A class's definition of one attribute, as the file stores it.
using AttributeDefinition = formats::attrib::AttributeDefinitionRecord;

enum class AttributeStorageOrigin : std::uint8_t { Inline, CollectionLayout, StoredPointer };

const char* attribute_storage_origin_name(AttributeStorageOrigin origin);

// The failure of mounting or reading a database. A flat value (no heap) so
// that returning it costs no more than returning a value.
struct AttributeError {
  enum class Kind : std::uint8_t {
    kMetadata,                       // file
    kDependencyBinding,              // index
    kDuplicateClass,                 // class_key
    kDuplicateDefinition,            // class_key, key
    kDuplicateCollection,            // class_key, collection
    kDuplicateNode,                  // class_key, collection, key
    kClassIdentity,                  // exported (class_key), stored (key)
    kMissingClass,                   // class_key
    kMissingParent,                  // class_key, collection, parent (key)
    kParentCycle,                    // class_key, collection
    kMissingDefinition,              // class_key, key
    kInvalidNodeTypeIndex,           // key, index
    kNodeTypeMismatch,               // key, node_type (class_key), definition_type (collection)
    kUnsupportedArray,               // key
    kUnsupportedConstructed,         // key
    kUnsupportedClassStaticStorage,  // class_key, key
    kUnsupportedExportPointer,       // slot
    kMissingRelocation,              // slot, raw_word
    kNullRelativeBase,               // origin, offset
    kByteRange,                      // dependency (index), offset, size
    kInlineSize,                     // key, size
    kScalarSize,                     // size
    kPayloadSize,                    // key, expected (size), actual (offset)
    kRelocatedPayload,               // slot
    kUnterminatedText,               // dependency (index), offset
  };

  Kind kind = Kind::kMetadata;
  std::uint64_t class_key = 0;
  std::uint64_t collection = 0;
  std::uint64_t key = 0;
  std::uint64_t index = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  AttributePointerLocation slot{};
  std::uint32_t raw_word = 0;
  AttributeStorageOrigin origin = AttributeStorageOrigin::Inline;
  AttributeFileError file{};

  static AttributeError metadata(const AttributeFileError& file);
  static AttributeError dependency_binding(std::uint64_t index);
  static AttributeError duplicate_class(std::uint64_t class_key);
  static AttributeError duplicate_definition(std::uint64_t class_key, std::uint64_t key);
  static AttributeError duplicate_collection(std::uint64_t class_key, std::uint64_t collection);
  static AttributeError duplicate_node(std::uint64_t class_key, std::uint64_t collection,
                                       std::uint64_t key);
  static AttributeError class_identity(std::uint64_t exported, std::uint64_t stored);
  static AttributeError missing_class(std::uint64_t class_key);
  static AttributeError missing_parent(std::uint64_t class_key, std::uint64_t collection,
                                       std::uint64_t parent);
  static AttributeError parent_cycle(std::uint64_t class_key, std::uint64_t collection);
  static AttributeError missing_definition(std::uint64_t class_key, std::uint64_t key);
  static AttributeError invalid_node_type_index(std::uint64_t key, std::uint16_t index);
  static AttributeError node_type_mismatch(std::uint64_t key, std::uint64_t node_type,
                                           std::uint64_t definition_type);
  static AttributeError unsupported_array(std::uint64_t key);
  static AttributeError unsupported_constructed(std::uint64_t key);
  static AttributeError unsupported_class_static_storage(std::uint64_t class_key,
                                                         std::uint64_t key);
  static AttributeError unsupported_export_pointer(AttributePointerLocation slot);
  static AttributeError missing_relocation(AttributePointerLocation slot, std::uint32_t raw_word);
  static AttributeError null_relative_base(AttributeStorageOrigin origin, std::uint64_t offset);
  static AttributeError byte_range(std::uint16_t dependency, std::uint64_t offset,
                                   std::uint64_t size);
  static AttributeError inline_size(std::uint64_t key, std::uint64_t size);
  static AttributeError scalar_size(std::uint64_t size);
  static AttributeError payload_size(std::uint64_t key, std::uint64_t expected,
                                     std::uint64_t actual);
  static AttributeError relocated_payload(AttributePointerLocation slot);
  static AttributeError unterminated_text(std::uint16_t dependency, std::uint64_t offset);

  // The fixed message of the variant, e.g. "missing class 00000000000000ab".
  std::string message() const;
  bool operator==(const AttributeError&) const = default;
};

// Writes the message of `error` (the formatter form of message()).
std::string fmt_attribute_error(const AttributeError& error);

template <typename T>
using AttributeResult = base::Result<T, AttributeError>;
// A value, absent (std::nullopt) or an error.
template <typename T>
using AttributeMaybe = base::Result<std::optional<T>, AttributeError>;

// One page: a database or data file's bytes, counted so that value ranges
// can keep it alive on their own.
struct AttributePage {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::span<const std::uint8_t> view() const { return *bytes; }
};

struct AttributeClassRecord {
  std::uint64_t key = 0;
  std::uint32_t definitions_begin = 0;  // into definition_keys / definitions
  std::uint32_t definitions_count = 0;
  std::uint32_t layout_begin = 0;  // into layout_keys / layout_nodes
  std::uint32_t layout_count = 0;
};

struct AttributeCollectionRecord {
  static constexpr std::uint32_t kNoParent = 0xFFFFFFFFU;
  std::uint64_t class_key = 0;
  std::uint64_t collection_key = 0;
  std::uint64_t parent_key = 0;
  std::uint32_t class_index = 0;           // into classes
  std::uint32_t parent_index = kNoParent;  // into collections
  std::uint32_t nodes_begin = 0;           // into node_keys / nodes
  std::uint32_t nodes_count = 0;
  // One bit per node key (its top six bits): a clear bit means the key is
  // not here, so walks up long parent chains skip most node searches.
  std::uint64_t key_filter = 0;
  AttributeSlot layout_slot;

  static constexpr std::uint64_t filter_bit(std::uint64_t key) { return 1ULL << (key >> 58); }
  bool may_hold(std::uint64_t key) const { return (key_filter & filter_bit(key)) != 0; }
};

// A mounted database. Built once by mount_attribute_runtime and never
// changed; shared by std::shared_ptr<const AttributeDatabaseShared>.
//
// Every map is a sorted key array beside a value array. The nodes of each
// collection, and the definitions and layout nodes of each class, are one
// sorted run of the shared arrays.
struct AttributeDatabaseShared {
  std::vector<AttributePage> pages;
  AttributeFixupMap fixups;
  std::vector<AttributeClassRecord> classes;           // by key
  std::vector<AttributeCollectionRecord> collections;  // by (class, collection)
  std::vector<std::uint64_t> definition_keys;
  std::vector<AttributeDefinition> definitions;
  std::vector<std::uint64_t> layout_keys;
  std::vector<AttributeNode> layout_nodes;
  std::vector<std::uint64_t> node_keys;
  std::vector<AttributeNode> nodes;
  // Per page, one bit per byte: set where a fix-up's pointer word starts.
  // Answers "does a pointer word overlap these bytes" with a few word tests.
  std::vector<std::vector<std::uint64_t>> pointer_starts;
  std::vector<std::uint64_t> exported_classes;  // every class export, mounted or not
  std::vector<std::pair<std::uint64_t, std::uint64_t>> collection_index;  // likewise

  const AttributeClassRecord* find_class(std::uint64_t class_key) const;
  const AttributeCollectionRecord* find_collection(std::uint64_t class_key,
                                                   std::uint64_t collection_key) const;
  const AttributeDefinition* find_definition(const AttributeClassRecord& cls,
                                             std::uint64_t key) const;
  const AttributeNode* find_layout_node(const AttributeClassRecord& cls, std::uint64_t key) const;
  const AttributeNode* find_node(const AttributeCollectionRecord& collection,
                                 std::uint64_t key) const;
  // The definition of a found node's key in its class.
  const AttributeDefinition* node_definition(const AttributeClassRecord& cls,
                                             const AttributeNode& node, std::uint64_t key) const {
    if (node.definition_index != AttributeNode::kNoDefinition) {
      return &definitions[node.definition_index];
    }
    return find_definition(cls, key);
  }
  // Whether a pointer word starts at any offset in [first, last] of `page`.
  bool pointer_word_in(std::uint16_t page, std::uint64_t first, std::uint64_t last) const;
  // Builds pointer_starts from the fix-ups and page lengths.
  void index_pointer_words();
};

using AttributeDatabase = std::shared_ptr<const AttributeDatabaseShared>;

// A reference to one collection: the argument of every read. Copying it
// counts one more reference to the database. An absent reference reads as
// absent everywhere.
struct AttributeCollectionRef {
  bool present = false;
  std::uint64_t class_key = 0;
  std::uint64_t collection_key = 0;
  bool layout_present = false;
  AttributeSlot layout_slot;
  AttributeDatabase database;
  // The records behind the keys, found once when the reference is made.
  const AttributeClassRecord* class_record = nullptr;
  const AttributeCollectionRecord* collection_record = nullptr;
};

// A found value that keeps its page alive.
struct AttributeValueRange {
  std::shared_ptr<const std::vector<std::uint8_t>> page;
  std::size_t page_length = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  AttributeStorageOrigin origin = AttributeStorageOrigin::Inline;
};

std::span<const std::uint8_t> attribute_value_bytes(const AttributeValueRange& range);

// A found value as a plain view, valid while the database lives: what the
// typed reads use so that a read touches no reference count.
struct AttributeValueView {
  std::uint16_t page = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  AttributeStorageOrigin origin = AttributeStorageOrigin::Inline;
  std::span<const std::uint8_t> bytes;
};

AttributeValueRange to_value_range(const AttributeDatabaseShared& db,
                                   const AttributeValueView& view);

struct AttributeReadRequest {
  enum class Kind : std::uint8_t { kWhole, kRange, kText, kTextAt };
  Kind kind = Kind::kWhole;
  std::uint64_t start = 0;   // Range: start; TextAt: offset of the pointer word
  std::uint64_t length = 0;  // Range: length

  static AttributeReadRequest whole() { return {}; }
  static AttributeReadRequest range(std::uint64_t start, std::uint64_t length) {
    return {Kind::kRange, start, length};
  }
  static AttributeReadRequest text() { return {Kind::kText, 0, 0}; }
  static AttributeReadRequest text_at(std::uint64_t offset) { return {Kind::kTextAt, offset, 0}; }
};

struct AttributeLookup {
  const AttributeClassRecord* cls = nullptr;
  const AttributeCollectionRecord* collection = nullptr;  // where the node was found
  std::uint64_t class_key = 0;
  const AttributeNode* node = nullptr;
};

AttributeCollectionRef collection_ref(const AttributeDatabase& db, std::uint64_t class_key,
                                      std::uint64_t collection_key);
bool has_collection(const AttributeDatabaseShared& db, std::uint64_t class_key,
                    std::uint64_t collection_key);
AttributeResult<std::vector<std::uint64_t>> list_class_collections(
    const AttributeDatabaseShared& db, std::uint64_t class_key);

AttributeMaybe<AttributeLookup> lookup_attribute(const AttributeCollectionRef& ref,
                                                 std::uint64_t key);

AttributeMaybe<AttributeValueView> resolve_attribute_view(const AttributeCollectionRef& ref,
                                                          const AttributeLookup& lookup,
                                                          std::uint64_t key,
                                                          const AttributeReadRequest& request);
AttributeMaybe<AttributeValueRange> resolve_attribute_node(const AttributeCollectionRef& ref,
                                                           const AttributeLookup& lookup,
                                                           std::uint64_t key,
                                                           const AttributeReadRequest& request);

// Lookup, then resolution of the whole value.
AttributeMaybe<AttributeValueView> lookup_resolved_view(const AttributeCollectionRef& ref,
                                                        std::uint64_t key);
AttributeMaybe<AttributeValueRange> lookup_resolved_attribute(const AttributeCollectionRef& ref,
                                                              std::uint64_t key);

// Slot and base reads, for the typed readers built on these.
struct AttributeBase {
  std::uint16_t page = 0;
  std::uint64_t offset = 0;
};
AttributeMaybe<AttributeBase> resolve_slot(const AttributeDatabaseShared& db,
                                           const AttributeSlot& slot);
AttributeMaybe<AttributeValueView> read_through_slot(const AttributeDatabaseShared& db,
                                                     const AttributeSlot& slot,
                                                     std::uint64_t offset, std::uint64_t size,
                                                     AttributeStorageOrigin origin,
                                                     const AttributeReadRequest& request);
AttributeMaybe<AttributeValueRange> resolve_attribute_reference(const AttributeDatabaseShared& db,
                                                                const AttributeSlot& slot,
                                                                std::uint64_t offset,
                                                                std::uint64_t size,
                                                                AttributeStorageOrigin origin);
AttributeMaybe<AttributeValueView> read_value_at(const AttributeDatabaseShared& db,
                                                 AttributeBase base, std::uint64_t offset,
                                                 std::uint64_t size, AttributeStorageOrigin origin,
                                                 const AttributeReadRequest& request);
AttributeMaybe<AttributeValueView> read_text_at(const AttributeDatabaseShared& db,
                                                AttributeBase word);
AttributeResult<AttributeValueView> make_value_range(const AttributeDatabaseShared& db,
                                                     std::uint16_t page, std::uint64_t base,
                                                     std::uint64_t offset, std::uint64_t size,
                                                     AttributeStorageOrigin origin);

// The class and collection records of a present reference.
const AttributeClassRecord& reference_class(const AttributeCollectionRef& ref);
const AttributeCollectionRecord& reference_collection(const AttributeCollectionRef& ref);

}  // namespace tarvo2::core::assets::attributes
