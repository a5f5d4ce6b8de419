#pragma once

// The body of every script table: an array part for keys 1..n and a node
// vector in insertion order with a hash index over it. Traversal follows the
// array and then the node vector, so no order depends on hashing.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "lib/tarvo2-core/src/challenge/lua/lua_memory.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_value.hpp"

namespace tarvo2::core::challenge::lua {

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
  // Records of two or three fields (pairs, points, vectors) fit; more room
  // would make every table bigger and measurably slower to churn.
  static constexpr uint32_t kInline = 3;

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
    if (size_ == capacity_) grow_to(size_t{capacity_} * 2);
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
  // Frees out-of-line storage (refunding it), leaving the pointer stale.
  void free_storage();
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
  uint32_t size_ = 0;
  uint32_t capacity_ = kInline;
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

// The hash index over a table's nodes: open addressing, power-of-two size,
// behind one pointer (most tables have no index and keep only the null).
class LuaNodeIndex {
 public:
  struct Entry {
    uint32_t pos1;  // node position + 1; 0 empty
    uint32_t hash;
  };

  LuaNodeIndex() = default;
  LuaNodeIndex(const LuaNodeIndex& other) { copy_from(other); }
  LuaNodeIndex(LuaNodeIndex&& other) noexcept : slots_(other.slots_) { other.slots_ = nullptr; }
  LuaNodeIndex& operator=(const LuaNodeIndex& other) {
    if (this != &other) {
      clear();
      copy_from(other);
    }
    return *this;
  }
  LuaNodeIndex& operator=(LuaNodeIndex&& other) noexcept {
    if (this != &other) {
      clear();
      slots_ = other.slots_;
      other.slots_ = nullptr;
    }
    return *this;
  }
  ~LuaNodeIndex() { clear(); }

  bool empty() const { return slots_ == nullptr; }
  size_t size() const { return slots_ ? slots_[0].pos1 : 0; }
  Entry& operator[](size_t i) { return slots_[i + 1]; }
  const Entry& operator[](size_t i) const { return slots_[i + 1]; }
  // Replaces the index by `size` empty entries.
  void reset(size_t size);
  void clear();

 private:
  void copy_from(const LuaNodeIndex& other);
  // slots_[0].pos1 holds the entry count; the entries follow.
  Entry* slots_ = nullptr;
};

// Tables with at most this many nodes have no index: a scan of the nodes is
// cheaper than hashing, and small objects are the common case.
inline constexpr size_t kLuaLinearNodes = 8;

// Laid out small: scripts make many short-lived tables, and the less memory
// each takes the more of them stay in cache between collections.
struct LuaTable {
  using IndexEntry = LuaNodeIndex::Entry;

  std::vector<LuaValue, LuaBudgetAllocator<LuaValue>> array;  // element i holds key i+1
  LuaNodeIndex index;                // empty for tables of few nodes
  LuaHandle metatable = kNoTable;    // kNoTable: none
  uint32_t live = 0;                 // nodes whose value is not nil
  LuaNodeList nodes;                 // insertion order

  bool has_metatable() const { return metatable != kNoTable; }
};

// x as an array position: x is integral and 1 <= x < 2^31.
// Read from the float's bits: a table read waits on this position, and
// integer steps settle it sooner than a round trip through conversions.
inline bool lua_array_candidate(float x, uint32_t* out) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  // Unbiased exponent; anything below 1, negative, NaN or infinite wraps
  // or lands above 30.
  const uint32_t e = (bits >> 23) - 127u;
  if (e > 30) return false;
  const uint32_t m = (bits & 0x7FFFFFu) | 0x800000u;
  if (e <= 23) {
    const uint32_t fraction_bits = 23 - e;
    if ((m & ((1u << fraction_bits) - 1)) != 0) return false;
    *out = m >> fraction_bits;
  } else {
    *out = m << (e - 23);
  }
  return true;
}

LuaTable lua_table_with_capacity(uint64_t array_size, uint64_t node_capacity);

LuaValue lua_table_get(const LuaTable& t, const LuaValue& key);
LuaValue lua_table_get_str(const LuaTable& t, std::string_view text);
// A pointer to the stored value, or null when the key has no entry (a dead
// node's nil counts as an entry with a nil value).
const LuaValue* lua_table_find(const LuaTable& t, const LuaValue& key);
const LuaValue* lua_table_find_str(const LuaTable& t, std::string_view text);
// The same with text's hash (lua_bytes_hash) given, for names looked up
// often, such as metatable fields.
const LuaValue* lua_table_find_str(const LuaTable& t, std::string_view text, uint32_t hash);

// lua_table_find for a string key, for the instruction loop: keys written and
// read by one chunk share their bodies, so in a table too small for an index
// a pass comparing pointers settles most reads without a call. A key found
// by content in a node that alone holds its body takes over key's body, so
// that later reads with key settle by pointer too (names registered by the
// host, fields written by another chunk). Node keys therefore must not be
// viewed without a reference of one's own across such a lookup.
const LuaValue* lua_table_find_str_rest(LuaTable& t, const LuaValue& key);
inline const LuaValue* lua_table_find_string(LuaTable& t, const LuaValue& key) {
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
  // Growing the nodes is left to the general path, after which the caller
  // checks the memory budget.
  if (t.live != t.nodes.size() || !t.index.empty() || t.nodes.size() >= kLuaLinearNodes ||
      t.nodes.size() == t.nodes.capacity() || value.is_nil()) {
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
  // Growing the array is left to the general path too, for the same reason.
  if (index != t.array.size() + 1 || t.live != 0 || value.is_nil() ||
      t.array.size() == t.array.capacity()) {
    return false;
  }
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

}  // namespace tarvo2::core::challenge::lua
