#pragma once

// The body of every script table: an array part for keys 1..n and a node
// vector in insertion order with a hash index over it. Traversal follows the
// array and then the node vector, so no order depends on hashing.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "lib/tarvo2-core/src/challenge/lua/lua_value.hpp"

namespace tarvo2::core::lua {

// A value usable as a key: never nil or NaN; -0 is stored as +0.
struct LuaKey {
  LuaValue value;
  // None for nil and NaN.
  static std::optional<LuaKey> from_value(const LuaValue& v);
};

struct LuaTableNode {
  LuaValue key;
  LuaValue value;  // nil: a dead node that keeps its key and position
};

enum class LuaSetResult : uint8_t { kStored, kNilIndex, kNaNIndex };

struct LuaNextResult {
  enum class Kind : uint8_t { kPair, kEnd, kInvalidKey };
  Kind kind = Kind::kEnd;
  LuaValue key;
  LuaValue value;
};

inline constexpr LuaHandle kNoTable = 0xFFFFFFFFu;

struct LuaTable {
  std::vector<LuaValue> array;       // element i holds key i+1
  std::vector<LuaTableNode> nodes;   // insertion order
  LuaHandle metatable = kNoTable;    // kNoTable: none
  uint64_t live = 0;                 // nodes whose value is not nil

  bool has_metatable() const { return metatable != kNoTable; }

  // Hash index over `nodes`: open addressing, power-of-two size; an entry is
  // the node position plus one (0 empty) and the key's hash.
  struct IndexEntry {
    uint32_t pos1;
    uint32_t hash;
  };
  std::vector<IndexEntry> index;
};

// x as an array position: x is integral and 1 <= x < 2^31.
inline bool lua_array_candidate(float x, uint32_t* out) {
  if (!(x >= 1.0f && x <= 2147483520.0f)) return false;
  auto i = static_cast<int32_t>(x);
  if (static_cast<float>(i) != x) return false;
  *out = static_cast<uint32_t>(i);
  return true;
}

LuaTable lua_table_with_capacity(uint64_t array_size, uint64_t node_capacity);

LuaValue lua_table_get(const LuaTable& t, const LuaValue& key);
LuaValue lua_table_get_str(const LuaTable& t, std::string_view text);
// A pointer to the stored value, or null when the key has no entry (a dead
// node's nil counts as an entry with a nil value).
const LuaValue* lua_table_find(const LuaTable& t, const LuaValue& key);
const LuaValue* lua_table_find_str(const LuaTable& t, std::string_view text);
// The value slot of a string key whose value is not nil, or null: the one
// kind of store that changes neither the node list nor the live count.
LuaValue* lua_table_find_live_str(LuaTable& t, const LuaValue& key);
LuaSetResult lua_table_set(LuaTable& t, LuaValue key, LuaValue value);
void lua_table_set_str(LuaTable& t, std::string_view text, LuaValue value);
void lua_table_set_int(LuaTable& t, uint64_t index, LuaValue value);
LuaValue lua_table_hash_get(const LuaTable& t, const LuaKey& key);
void lua_table_hash_set(LuaTable& t, LuaKey key, LuaValue value);
void lua_table_hash_clear(LuaTable& t, const LuaKey& key);
uint64_t lua_table_length(const LuaTable& t);
LuaNextResult lua_table_next(const LuaTable& t, const LuaValue& key);

// Raw read at integer position k (array part, else the number key k).
LuaValue lua_table_geti(const LuaTable& t, int64_t k);

}  // namespace tarvo2::core::lua
