#pragma once

// The body of every script table: an array part for keys 1..n and a node
// vector in insertion order with a hash index over it. Traversal follows the
// array and then the node vector, so no order depends on hashing.

#include <cstddef>
#include <cstdint>
#include <new>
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

// The node vector of a table, with room for a few nodes inside the table
// itself: most tables with keys other than 1..n are small records, whose
// nodes then cost no allocation of their own.
class LuaNodeList {
 public:
  static constexpr size_t kInline = 4;

  LuaNodeList() = default;
  LuaNodeList(const LuaNodeList& other) {
    reserve(other.size_);
    for (const LuaTableNode& n : other) push_back(n);
  }
  LuaNodeList(LuaNodeList&& other) noexcept { take(other); }
  LuaNodeList& operator=(const LuaNodeList& other) {
    if (this != &other) {
      LuaNodeList copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  LuaNodeList& operator=(LuaNodeList&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~LuaNodeList() {
    if (size_ != 0 || !is_inline()) release();
  }

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  LuaTableNode& operator[](size_t i) { return data_[i]; }
  const LuaTableNode& operator[](size_t i) const { return data_[i]; }
  LuaTableNode* begin() { return data_; }
  LuaTableNode* end() { return data_ + size_; }
  const LuaTableNode* begin() const { return data_; }
  const LuaTableNode* end() const { return data_ + size_; }

  void reserve(size_t n) {
    if (n > capacity_) grow_to(n);
  }
  void push_back(LuaTableNode node) {
    if (size_ == capacity_) grow_to(capacity_ * 2);
    new (data_ + size_) LuaTableNode(std::move(node));
    ++size_;
  }
  // Drops the nodes from position n on.
  void truncate(size_t n) {
    while (size_ > n) data_[--size_].~LuaTableNode();
  }

 private:
  LuaTableNode* inline_nodes() { return reinterpret_cast<LuaTableNode*>(storage_); }
  bool is_inline() const { return data_ == reinterpret_cast<const LuaTableNode*>(storage_); }
  void grow_to(size_t n);
  void release();
  void move_inline_nodes(LuaNodeList& other) noexcept;
  // Takes other's nodes; this list is empty and inline.
  void take(LuaNodeList& other) noexcept {
    if (other.is_inline()) {
      if (other.size_ != 0) move_inline_nodes(other);
      return;
    }
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = other.inline_nodes();
    other.size_ = 0;
    other.capacity_ = kInline;
  }

  LuaTableNode* data_ = inline_nodes();
  size_t size_ = 0;
  size_t capacity_ = kInline;
  alignas(LuaTableNode) unsigned char storage_[kInline * sizeof(LuaTableNode)];
};

enum class LuaSetResult : uint8_t { kStored, kNilIndex, kNaNIndex };

struct LuaNextResult {
  enum class Kind : uint8_t { kPair, kEnd, kInvalidKey };
  Kind kind = Kind::kEnd;
  LuaValue key;
  LuaValue value;
};

inline constexpr LuaHandle kNoTable = 0xFFFFFFFFu;

// Tables with at most this many nodes have no index: a scan of the nodes is
// cheaper than hashing, and small objects are the common case.
inline constexpr size_t kLuaLinearNodes = 8;

struct LuaTable {
  std::vector<LuaValue> array;       // element i holds key i+1
  LuaNodeList nodes;                 // insertion order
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

// lua_table_find for a string key, for the instruction loop: keys written and
// read by one chunk share their bodies, so in a table too small for an index
// a pass comparing pointers settles most reads without a call.
const LuaValue* lua_table_find_str_rest(const LuaTable& t, const LuaValue& key);
inline const LuaValue* lua_table_find_string(const LuaTable& t, const LuaValue& key) {
  if (t.index.empty()) {
    if (t.nodes.empty()) return nullptr;
    const LuaStringRep* rep = key.string_rep();
    for (const LuaTableNode& n : t.nodes) {
      if (n.key.is_string() && n.key.string_rep() == rep) return &n.value;
    }
  }
  return lua_table_find_str_rest(t, key);
}

// The value slot of a string key whose value is not nil, or null: the one
// kind of store that changes neither the node list nor the live count.
inline LuaValue* lua_table_find_live_str(LuaTable& t, const LuaValue& key) {
  auto* slot = const_cast<LuaValue*>(lua_table_find_string(t, key));
  return slot && !slot->is_nil() ? slot : nullptr;
}

// Adds the node key = value for a string key that lua_table_find_live_str
// did not find, when the answer is plain: no node is dead (so none holds the
// key) and the table stays small enough to need no index. False when the
// general path must decide.
inline bool lua_table_try_add_str(LuaTable& t, const LuaValue& key, const LuaValue& value) {
  if (t.live != t.nodes.size() || !t.index.empty() || t.nodes.size() >= kLuaLinearNodes ||
      value.is_nil()) {
    return false;
  }
  t.nodes.push_back(LuaTableNode{key, value});
  ++t.live;
  return true;
}

// Stores value at array position size + 1 when that is a plain append: the
// value is not nil and no node is live (so none holds a following key to
// pull into the array). False when the general path must decide.
inline bool lua_table_try_append(LuaTable& t, uint64_t index, const LuaValue& value) {
  if (index != t.array.size() + 1 || t.live != 0 || value.is_nil()) return false;
  t.array.push_back(value);
  return true;
}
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
