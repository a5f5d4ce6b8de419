#pragma once

// ObjectId: a 32-bit object reference as stored in arena data. The top ten
// bits select the arena, the low 22 bits the object inside it. Kept in a
// header of its own so that every reader of arena data can name references
// without pulling in the arena parser.

#include <cstdint>
#include <string>

namespace tarvo2::formats::arena {

struct ObjectId {
  std::uint32_t raw = 0;

  bool operator==(const ObjectId&) const = default;
};

// Arena selectors with a fixed meaning; 3 and up index the external-arena
// table (entry = selector - 3).
inline constexpr std::uint32_t kLocalArena = 0;
inline constexpr std::uint32_t kNullArena = 1;
inline constexpr std::uint32_t kSubreferenceArena = 2;
inline constexpr std::uint32_t kFirstExternalArena = 3;

constexpr std::uint32_t object_ref_arena(ObjectId id) {
  return id.raw >> 22;
}
constexpr std::uint32_t object_ref_index(ObjectId id) {
  return id.raw & 0x003FFFFFu;
}

// The debug form used inside error texts: "ObjectId(4194309)".
std::string debug(ObjectId id);

}  // namespace tarvo2::formats::arena