#pragma once

// Resource arenas: processed game data in the engine's VQ4 layout. An arena
// file is five resources laid end to end; resource 0 opens with a 172-byte
// big-endian header and holds the object dictionary, whose 24-byte entries
// place every object in one of the five resources by its type word.
//
// The parsed header and dictionary (`ResourceArena`) are kept apart from the
// resource bytes (`ArenaResources`), which the caller owns; object bytes are
// views into those buffers. Both are immutable once built and may be shared
// between threads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/arena/object_id.hpp"

namespace tarvo2::formats::arena {

inline constexpr std::size_t kArenaResourceCount = 5;
inline constexpr std::size_t kArenaHeaderSize = 172;
inline constexpr std::size_t kArenaDictionaryEntrySize = 24;
inline constexpr std::uint8_t kArenaPointerSizeBits = 32;
// 0x89 "VQ4" "xb2" 0x00 CR LF 0x1A LF
inline constexpr std::array<std::uint8_t, 12> kArenaSignature = {
    0x89, 'V', 'Q', '4', 'x', 'b', '2', 0x00, 0x0D, 0x0A, 0x1A, 0x0A};

// Dictionary type words of objects that live outside resource 0: the four
// values place an object in resources 1 to 4.
inline constexpr std::uint32_t kArenaTypeResource1 = 0x00010030;
inline constexpr std::uint32_t kArenaTypeResource4 = 0x00010033;

// The resource (0 to 4) that holds objects of a dictionary type word.
constexpr std::uint8_t arena_resource_for_type(std::uint32_t type) {
  return type >= kArenaTypeResource1 && type <= kArenaTypeResource4
             ? static_cast<std::uint8_t>(type - kArenaTypeResource1 + 1)
             : std::uint8_t{0};
}

// Section manifest types.
inline constexpr std::uint32_t kArenaSectionManifest = 0x00010004;
inline constexpr std::uint32_t kArenaSectionExternalArenas = 0x00010006;
inline constexpr std::uint32_t kArenaSectionSubreferences = 0x00010007;

// The five resources of one arena, resource 0 first; an absent resource is
// empty.
using ArenaResources = std::array<std::vector<std::uint8_t>, kArenaResourceCount>;

// A half-open byte range, shown as "start..end".
struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

struct ArenaError {
  struct Truncated {
    std::uint64_t required;
    std::uint64_t actual;
    bool operator==(const Truncated&) const = default;
  };
  struct WrongMagic {
    std::array<std::uint8_t, 12> actual;
    bool operator==(const WrongMagic&) const = default;
  };
  struct UnsupportedLittleEndian {
    bool operator==(const UnsupportedLittleEndian&) const = default;
  };
  struct UnsupportedPointerSize {
    std::uint8_t pointer_size_bits;
    bool operator==(const UnsupportedPointerSize&) const = default;
  };
  struct UsedCountExceedsCapacity {
    std::uint32_t used;
    std::uint32_t capacity;
    bool operator==(const UsedCountExceedsCapacity&) const = default;
  };
  struct DictionaryOutsideResource {
    ByteRange range;
    std::uint64_t resource_size;
    bool operator==(const DictionaryOutsideResource&) const = default;
  };
  struct ObjectOutsideResource {
    std::uint64_t index;
    std::uint8_t resource_index;
    ByteRange range;
    std::uint64_t resource_size;
    bool operator==(const ObjectOutsideResource&) const = default;
  };
  struct ResourceSizeMismatch {
    std::uint64_t index;
    std::uint64_t expected;
    std::uint64_t actual;
    bool operator==(const ResourceSizeMismatch&) const = default;
  };
  struct ResourceOutsideFile {
    std::uint64_t index;
    ByteRange range;
    std::uint64_t file_size;
    bool operator==(const ResourceOutsideFile&) const = default;
  };
  struct WrongSectionType {
    std::uint32_t expected;
    std::uint32_t actual;
    bool operator==(const WrongSectionType&) const = default;
  };
  struct MissingExternalArenaSection {
    bool operator==(const MissingExternalArenaSection&) const = default;
  };
  struct MissingSubreferenceSection {
    bool operator==(const MissingSubreferenceSection&) const = default;
  };
  struct ExternalArenaReservedEntriesMissing {
    std::uint32_t actual;
    bool operator==(const ExternalArenaReservedEntriesMissing&) const = default;
  };
  struct IntegerOverflow {
    bool operator==(const IntegerOverflow&) const = default;
  };

  using Variant =
      std::variant<Truncated, WrongMagic, UnsupportedLittleEndian, UnsupportedPointerSize,
                   UsedCountExceedsCapacity, DictionaryOutsideResource, ObjectOutsideResource,
                   ResourceSizeMismatch, ResourceOutsideFile, WrongSectionType,
                   MissingExternalArenaSection, MissingSubreferenceSection,
                   ExternalArenaReservedEntriesMissing, IntegerOverflow>;
  Variant value;

  // "ResourceOutsideFile { index: 1, range: 172..188, file_size: 172 }"
  std::string debug_form() const;
  // "invalid Tarvo 2 VQ4 arena: " followed by the debug form.
  std::string message() const;
  bool operator==(const ArenaError&) const = default;
};

// One dictionary entry. The range is the object's bytes inside its resource,
// computed in 64 bits; the stored words are carried for the readers of
// particular object types.
struct ArenaObject {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint8_t resource_index = 0;
  std::uint32_t offset = 0;
  std::uint32_t word_4 = 0;
  std::uint32_t size = 0;
  std::array<std::uint32_t, 2> words_12{};
  std::uint32_t type = 0;
  bool operator==(const ArenaObject&) const = default;
};

struct ArenaResourceTableEntry {
  std::uint32_t size = 0;
  std::uint32_t second_word = 0;
  bool operator==(const ArenaResourceTableEntry&) const = default;
};

// The parsed header and dictionary of one arena. Header values are in host
// order, except the eight bytes at 16, which are kept as stored.
struct ResourceArena {
  std::array<std::uint8_t, 12> signature{};
  std::uint8_t byte_order = 0;
  std::uint8_t pointer_size_bits = 0;
  std::uint8_t kept_14 = 0;
  std::uint8_t kept_15 = 0;
  std::array<std::uint8_t, 8> kept_16{};
  std::uint32_t word_24 = 0;
  std::uint32_t word_28 = 0;
  std::uint32_t dictionary_capacity = 0;
  std::uint32_t dictionary_used = 0;
  std::uint32_t word_40 = 0;
  std::uint32_t word_44 = 0;
  std::uint32_t dictionary_offset = 0;
  std::uint32_t section_manifest_offset = 0;
  std::array<std::uint32_t, 3> words_56{};
  std::array<ArenaResourceTableEntry, kArenaResourceCount> resource_table{};
  std::array<std::uint64_t, 5> groups_108{};
  std::array<std::uint32_t, 6> words_148{};

  std::vector<ArenaObject> dictionary;
};

// One record of the section manifest: its type and second word, and where
// the section lies in resource 0.
struct ArenaManifestEntry {
  std::uint32_t type = 0;
  std::uint32_t second_word = 0;
  std::uint32_t offset = 0;
  bool operator==(const ArenaManifestEntry&) const = default;
};

// One entry of the subreference list, the four leading words of its record.
struct ArenaSubreference {
  std::array<std::uint32_t, 4> words{};
  bool operator==(const ArenaSubreference&) const = default;
};

struct ArenaSections {
  std::vector<ArenaManifestEntry> entries;
  std::vector<std::uint32_t> external_arena_ids;
  std::vector<ArenaSubreference> subreferences;
  std::uint32_t manifest_offset = 0;
};

// Splits an arena file into its five resources (copies; bytes after the last
// resource are ignored).
base::Result<ArenaResources, ArenaError> split_arena_file(std::span<const std::uint8_t> file);

// Checks resource 0's header against the five buffers and reads the
// dictionary. Nothing is partly built: the first failure is returned.
base::Result<ResourceArena, ArenaError> parse_arena_header(const ArenaResources& resources);

// The dictionary entry that a reference names, when it is local and in range.
const ArenaObject* local_arena_object(const ResourceArena& arena, ObjectId id);

// The object's bytes inside its resource; none when its range does not lie
// inside a resource.
std::optional<std::span<const std::uint8_t>> arena_object_bytes(const ArenaResources& resources,
                                                                const ArenaObject& object);

// Reads the section manifest with its external-arena and subreference
// sections.
base::Result<ArenaSections, ArenaError> parse_arena_subreference_table(
    const ResourceArena& arena, std::span<const std::uint8_t> resource0);

// The id of external arena `arena_index` (a reference's arena selector);
// none for the local, null and subreference selectors and past the table.
std::optional<std::uint32_t> external_arena_id(const ArenaSections& sections,
                                               std::uint16_t arena_index);

// Reads `count` 24-byte subreference records at `records_offset`; the caller
// has checked that they, and the 8-byte entries of the second table at
// `second_table_offset`, lie inside resource 0.
std::vector<ArenaSubreference> read_arena_subreferences(std::span<const std::uint8_t> resource0,
                                                        std::uint64_t records_offset,
                                                        std::uint64_t second_table_offset,
                                                        std::uint32_t count);

}  // namespace tarvo2::formats::arena