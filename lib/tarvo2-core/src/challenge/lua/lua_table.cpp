#include "lib/tarvo2-core/src/challenge/lua/lua_table.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::challenge::lua {

namespace {

uint32_t mix_hash(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull;
  x ^= x >> 33;
  return static_cast<uint32_t>(x);
}

// The hash of a normalised key; consistent with key_equal.
uint32_t key_hash(const LuaValue& k) {
  uint64_t tag = static_cast<uint64_t>(k.tag()) << 56;
  switch (k.tag()) {
    case LuaTag::kString: return lua_string_hash(k.string_rep());
    case LuaTag::kBoolean: return mix_hash(tag | (k.as_boolean() ? 1u : 0u));
    case LuaTag::kNumber: return mix_hash(tag | std::bit_cast<uint32_t>(k.as_number()));
    case LuaTag::kLightUserdata: return mix_hash(k.as_light() ^ tag);
    default: return mix_hash(tag | k.as_handle());
  }
}

// Equality of n bytes at a and b. Keys are mostly short names, compared here
// as (overlapping) words without a call.
[[gnu::always_inline]] inline bool bytes_equal(const char* a, const char* b, size_t n) {
  if (n >= 8 && n <= 16) {
    uint64_t a0, b0, a1, b1;
    std::memcpy(&a0, a, 8);
    std::memcpy(&b0, b, 8);
    std::memcpy(&a1, a + n - 8, 8);
    std::memcpy(&b1, b + n - 8, 8);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  if (n >= 4 && n < 8) {
    uint32_t a0, b0, a1, b1;
    std::memcpy(&a0, a, 4);
    std::memcpy(&b0, b, 4);
    std::memcpy(&a1, a + n - 4, 4);
    std::memcpy(&b1, b + n - 4, 4);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  if (n < 4) {
    for (size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  return a[0] == b[0] && std::memcmp(a, b, n) == 0;
}

// The string key k has exactly the bytes of text.
[[gnu::always_inline]] inline bool key_is_text(const LuaValue& k, std::string_view text) {
  return k.is_string() && k.string_rep()->size == text.size() &&
         bytes_equal(k.string_rep()->data(), text.data(), text.size());
}

// Content equality of two string bodies. Strings are not interned, so equal
// keys may be two bodies; the size and a cached hash settle most unequal
// pairs before the bytes are compared.
[[gnu::always_inline]] inline bool same_string(const LuaStringRep* a, const LuaStringRep* b) {
  if (a == b) return true;
  const uint32_t n = a->size;
  if (n != b->size) return false;
  if (n == 0) return true;
  const uint32_t ha = a->hash.load(std::memory_order_relaxed);
  const uint32_t hb = b->hash.load(std::memory_order_relaxed);
  if (ha != 0 && hb != 0 && ha != hb) return false;
  return bytes_equal(a->data(), b->data(), n);
}

bool key_equal(const LuaValue& a, const LuaValue& b) {
  if (a.tag() != b.tag()) return false;
  switch (a.tag()) {
    case LuaTag::kString:
      return same_string(a.string_rep(), b.string_rep());
    case LuaTag::kBoolean: return a.as_boolean() == b.as_boolean();
    case LuaTag::kNumber:
      return std::bit_cast<uint32_t>(a.as_number()) == std::bit_cast<uint32_t>(b.as_number());
    case LuaTag::kLightUserdata: return a.as_light() == b.as_light();
    default: return a.as_handle() == b.as_handle();
  }
}

constexpr size_t kLinearNodes = kLuaLinearNodes;

// Position of the key's node, or -1.
int64_t find_node(const LuaTable& t, const LuaValue& key, uint32_t h) {
  if (t.index.empty()) {
    for (size_t p = 0; p < t.nodes.size(); ++p) {
      if (key_equal(t.nodes[p].key, key)) return static_cast<int64_t>(p);
    }
    return -1;
  }
  size_t mask = t.index.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const LuaTable::IndexEntry& e = t.index[i];
    if (e.pos1 == 0) return -1;
    if (e.hash == h && key_equal(t.nodes[e.pos1 - 1].key, key)) return e.pos1 - 1;
  }
}

int64_t find_str_node(const LuaTable& t, std::string_view text, uint32_t h) {
  if (t.index.empty()) {
    for (size_t p = 0; p < t.nodes.size(); ++p) {
      const LuaValue& k = t.nodes[p].key;
      if (key_is_text(k, text)) return static_cast<int64_t>(p);
    }
    return -1;
  }
  size_t mask = t.index.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const LuaTable::IndexEntry& e = t.index[i];
    if (e.pos1 == 0) return -1;
    if (e.hash == h) {
      const LuaValue& k = t.nodes[e.pos1 - 1].key;
      if (key_is_text(k, text)) return e.pos1 - 1;
    }
  }
}

void index_insert(LuaTable& t, uint32_t pos, uint32_t h) {
  size_t mask = t.index.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    if (t.index[i].pos1 == 0) {
      t.index[i] = {pos + 1, h};
      return;
    }
  }
}

void rebuild_index(LuaTable& t, size_t capacity) {
  if (capacity <= kLinearNodes) {
    t.index.clear();
    return;
  }
  size_t size = 4;
  while (size * 3 < capacity * 4 + 4) size *= 2;
  t.index.reset(size);
  for (size_t p = 0; p < t.nodes.size(); ++p) {
    index_insert(t, static_cast<uint32_t>(p), key_hash(t.nodes[p].key));
  }
}

// Normalises a non-nil value into a key; false for NaN.
bool normalise(LuaValue& v) {
  if (v.is_number()) {
    float x = v.as_number();
    if (std::isnan(x)) return false;
    if (x == 0.0f) v.set_number(0.0f);
  }
  return true;
}

LuaValue number_key(uint64_t i) { return LuaValue::number(static_cast<float>(i)); }

// A string key in a table without an index. Keys written and read by one
// chunk share their bodies, so a pass comparing pointers usually settles the
// scan before any bytes are compared.
int64_t find_small_str(const LuaTable& t, const LuaStringRep* rep) {
  const size_t n = t.nodes.size();
  for (size_t p = 0; p < n; ++p) {
    const LuaValue& k = t.nodes[p].key;
    if (k.is_string() && k.string_rep() == rep) return static_cast<int64_t>(p);
  }
  for (size_t p = 0; p < n; ++p) {
    const LuaValue& k = t.nodes[p].key;
    if (k.is_string() && same_string(k.string_rep(), rep)) return static_cast<int64_t>(p);
  }
  return -1;
}

// Position of the key's node, or -1; *hash receives the key's hash when the
// search needed it (a table with an index).
int64_t find_position(const LuaTable& t, const LuaValue& key, uint32_t* hash, bool* hashed) {
  if (t.index.empty()) {
    *hashed = false;
    return key.is_string() ? find_small_str(t, key.string_rep()) : find_node(t, key, 0);
  }
  *hashed = true;
  *hash = key_hash(key);
  return find_node(t, key, *hash);
}

int64_t find_key(const LuaTable& t, const LuaValue& key) {
  uint32_t h;
  bool hashed;
  return find_position(t, key, &h, &hashed);
}

const LuaValue* hash_find(const LuaTable& t, const LuaValue& key) {
  int64_t p = find_key(t, key);
  return p < 0 ? nullptr : &t.nodes[static_cast<size_t>(p)].value;
}

void hash_set(LuaTable& t, LuaValue key, LuaValue value) {
  uint32_t h = 0;
  bool hashed = false;
  int64_t p = find_position(t, key, &h, &hashed);
  if (p >= 0) {
    LuaValue& slot = t.nodes[static_cast<size_t>(p)].value;
    if (slot.is_nil() && !value.is_nil()) ++t.live;
    if (!slot.is_nil() && value.is_nil()) --t.live;
    slot = std::move(value);
    return;
  }
  if (value.is_nil()) return;
  if (t.nodes.size() > 7 && 2 * t.live < t.nodes.size()) {
    // Compaction: drop dead nodes, keeping the order of the others.
    size_t out = 0;
    for (size_t i = 0; i < t.nodes.size(); ++i) {
      if (!t.nodes[i].value.is_nil()) {
        if (out != i) t.nodes[out] = std::move(t.nodes[i]);
        ++out;
      }
    }
    t.nodes.truncate(out);
    rebuild_index(t, t.nodes.size() + 1);
  }
  if (!t.index.empty() || t.nodes.size() + 1 > kLinearNodes) {
    if ((t.nodes.size() + 1) * 4 > t.index.size() * 3) rebuild_index(t, (t.nodes.size() + 1) * 2);
  }
  auto pos = static_cast<uint32_t>(t.nodes.size());
  t.nodes.push_back(LuaTableNode{std::move(key), std::move(value)});
  if (!t.index.empty()) index_insert(t, pos, hashed ? h : key_hash(t.nodes[pos].key));
  ++t.live;
}

void hash_clear(LuaTable& t, const LuaValue& key) {
  int64_t p = find_key(t, key);
  if (p < 0) return;
  LuaValue& slot = t.nodes[static_cast<size_t>(p)].value;
  if (!slot.is_nil()) --t.live;
  slot.set_nil();
}

// t[k] for the length search: array element or number-key node.
bool present_at(const LuaTable& t, uint64_t k) {
  if (k >= 1 && k <= t.array.size()) return !t.array[k - 1].is_nil();
  const LuaValue* v = hash_find(t, number_key(k));
  return v && !v->is_nil();
}

}  // namespace

void LuaNodeIndex::reset(size_t size) {
  if (size > UINT32_MAX) base::panic("script table has too many keys");
  clear();
  lua_memory_charge((size + 1) * sizeof(Entry));
  slots_ = new Entry[size + 1]();
  slots_[0].pos1 = static_cast<uint32_t>(size);
}

void LuaNodeIndex::copy_from(const LuaNodeIndex& other) {
  if (other.empty()) return;
  reset(other.size());
  std::copy(other.slots_ + 1, other.slots_ + 1 + other.size(), slots_ + 1);
}

void LuaNodeList::grow_to(size_t n) {
  // Node positions are 32-bit; no script reaches this (it would take 128 GiB).
  if (n > UINT32_MAX) base::panic("script table has too many keys");
  lua_memory_charge(n * sizeof(LuaTableNode));
  auto* grown = static_cast<LuaTableNode*>(::operator new(n * sizeof(LuaTableNode)));
  for (size_t i = 0; i < size_; ++i) {
    new (grown + i) LuaTableNode(std::move(data_[i]));
    data_[i].~LuaTableNode();
  }
  free_storage();
  data_ = grown;
  capacity_ = static_cast<uint32_t>(n);
}

void LuaNodeList::free_storage() {
  if (is_inline()) return;
  lua_memory_refund(size_t{capacity_} * sizeof(LuaTableNode));
  ::operator delete(data_);
}

void LuaNodeIndex::clear() {
  if (slots_ == nullptr) return;
  lua_memory_refund((size_t{slots_[0].pos1} + 1) * sizeof(Entry));
  delete[] slots_;
  slots_ = nullptr;
}

void LuaNodeList::release() {
  truncate(0);
  free_storage();
  data_ = inline_nodes();
  capacity_ = kInline;
}

void LuaNodeList::move_inline_nodes(LuaNodeList& other) noexcept {
  for (size_t i = 0; i < other.size_; ++i) {
    new (data_ + i) LuaTableNode(std::move(other.data_[i]));
  }
  size_ = other.size_;
  other.truncate(0);
}

std::optional<LuaKey> LuaKey::from_value(const LuaValue& v) {
  if (v.is_nil()) return std::nullopt;
  LuaKey k{v};
  if (!normalise(k.value)) return std::nullopt;
  return k;
}

LuaTable lua_table_with_capacity(uint64_t array_size, uint64_t node_capacity) {
  LuaTable t;
  t.array.resize(array_size);
  if (node_capacity > 0) {
    t.nodes.reserve(node_capacity);
    rebuild_index(t, node_capacity);
  }
  return t;
}

const LuaValue* lua_table_find(const LuaTable& t, const LuaValue& key) {
  switch (key.tag()) {
    case LuaTag::kNil: return nullptr;
    case LuaTag::kNumber: {
      float x = key.as_number();
      uint32_t i;
      if (lua_array_candidate(x, &i) && i <= t.array.size()) return &t.array[i - 1];
      if (std::isnan(x)) return nullptr;
      if (x == 0.0f) return hash_find(t, LuaValue::number(0.0f));
      return hash_find(t, key);
    }
    default: return hash_find(t, key);
  }
}

const LuaValue* lua_table_find_str(const LuaTable& t, std::string_view text) {
  return lua_table_find_str(t, text, t.index.empty() ? 0 : lua_bytes_hash(text));
}

const LuaValue* lua_table_find_str(const LuaTable& t, std::string_view text, uint32_t hash) {
  int64_t p = find_str_node(t, text, hash);
  return p < 0 ? nullptr : &t.nodes[static_cast<size_t>(p)].value;
}

const LuaValue* lua_table_find_str_rest(LuaTable& t, const LuaValue& key) {
  const LuaStringRep* rep = key.string_rep();
  // A node key equal to key in another body; it takes key's body when the
  // node is its only holder (no reference elsewhere can see the swap).
  auto found = [&](LuaTableNode& n) {
    const LuaStringRep* own = n.key.string_rep();
    if (own != rep && own->refs.load(std::memory_order_relaxed) == 1) n.key = key;
    return &n.value;
  };
  if (t.index.empty()) {
    // The pointer pass has been made by the caller.
    for (LuaTableNode& n : t.nodes) {
      if (n.key.is_string() && same_string(n.key.string_rep(), rep)) return found(n);
    }
    return nullptr;
  }
  const uint32_t h = lua_string_hash(rep);
  const size_t mask = t.index.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const LuaTable::IndexEntry& e = t.index[i];
    if (e.pos1 == 0) return nullptr;
    if (e.hash == h) {
      LuaTableNode& n = t.nodes[e.pos1 - 1];
      if (n.key.is_string() && same_string(n.key.string_rep(), rep)) return found(n);
    }
  }
}

LuaValue lua_table_get(const LuaTable& t, const LuaValue& key) {
  const LuaValue* v = lua_table_find(t, key);
  return v ? *v : LuaValue();
}

LuaValue lua_table_get_str(const LuaTable& t, std::string_view text) {
  const LuaValue* v = lua_table_find_str(t, text);
  return v ? *v : LuaValue();
}

LuaSetResult lua_table_set(LuaTable& t, LuaValue key, LuaValue value) {
  switch (key.tag()) {
    case LuaTag::kNil: return LuaSetResult::kNilIndex;
    case LuaTag::kNumber: {
      float x = key.as_number();
      uint32_t i;
      if (lua_array_candidate(x, &i)) {
        lua_table_set_int(t, i, std::move(value));
        return LuaSetResult::kStored;
      }
      if (std::isnan(x)) return LuaSetResult::kNaNIndex;
      if (x == 0.0f) key.set_number(0.0f);
      hash_set(t, std::move(key), std::move(value));
      return LuaSetResult::kStored;
    }
    default:
      hash_set(t, std::move(key), std::move(value));
      return LuaSetResult::kStored;
  }
}

void lua_table_set_str(LuaTable& t, std::string_view text, LuaValue value) {
  hash_set(t, LuaValue::string(text), std::move(value));
}

void lua_table_set_int(LuaTable& t, uint64_t i, LuaValue value) {
  uint64_t n = t.array.size();
  if (i >= 1 && i <= n) {
    t.array[i - 1] = std::move(value);
    return;
  }
  if (i == n + 1 && !value.is_nil()) {
    // With no live node, a node of key i can only be dead already.
    if (t.live != 0) hash_clear(t, number_key(i));
    t.array.push_back(std::move(value));
    // Pull the following keys out of the nodes so that sequences built in
    // order end up in the array part.
    while (t.live > 0) {
      LuaValue k = number_key(t.array.size() + 1);
      int64_t p = find_key(t, k);
      if (p < 0) break;
      LuaValue& slot = t.nodes[static_cast<size_t>(p)].value;
      if (slot.is_nil()) break;
      LuaValue moved = std::move(slot);
      slot.set_nil();
      --t.live;
      t.array.push_back(std::move(moved));
    }
    return;
  }
  hash_set(t, number_key(i), std::move(value));
}

LuaValue lua_table_hash_get(const LuaTable& t, const LuaKey& key) {
  const LuaValue* v = hash_find(t, key.value);
  return v ? *v : LuaValue();
}

void lua_table_hash_set(LuaTable& t, LuaKey key, LuaValue value) {
  hash_set(t, std::move(key.value), std::move(value));
}

void lua_table_hash_clear(LuaTable& t, const LuaKey& key) { hash_clear(t, key.value); }

uint64_t lua_table_length(const LuaTable& t) {
  uint64_t n = t.array.size();
  if (n > 0 && t.array[n - 1].is_nil()) {
    uint64_t i = 0, j = n;
    while (j - i > 1) {
      uint64_t m = (i + j) / 2;
      if (t.array[m - 1].is_nil()) {
        j = m;
      } else {
        i = m;
      }
    }
    return i;
  }
  if (t.live == 0) return n;
  uint64_t i = n, j = n + 1;
  while (present_at(t, j)) {
    if (j >= (uint64_t{1} << 30)) {
      uint64_t k = 1;
      while (present_at(t, k)) ++k;
      return k - 1;
    }
    i = j;
    j *= 2;
  }
  while (j - i > 1) {
    uint64_t m = (i + j) / 2;
    if (!present_at(t, m)) {
      j = m;
    } else {
      i = m;
    }
  }
  return i;
}

LuaNextResult lua_table_next(const LuaTable& t, const LuaValue& key) {
  LuaNextResult r;
  size_t array_start = 0;
  size_t node_start = 0;
  if (key.is_nil()) {
    array_start = 0;
  } else {
    uint32_t i = 0;
    if (key.is_number() && lua_array_candidate(key.as_number(), &i) && i <= t.array.size()) {
      array_start = i;
    } else {
      if (key.is_number() && std::isnan(key.as_number())) {
        r.kind = LuaNextResult::Kind::kInvalidKey;
        return r;
      }
      LuaValue k = key;
      normalise(k);
      int64_t p = find_key(t, k);
      if (p < 0) {
        r.kind = LuaNextResult::Kind::kInvalidKey;
        return r;
      }
      array_start = t.array.size();
      node_start = static_cast<size_t>(p) + 1;
    }
  }
  for (size_t i = array_start; i < t.array.size(); ++i) {
    if (!t.array[i].is_nil()) {
      r.kind = LuaNextResult::Kind::kPair;
      r.key = LuaValue::number(static_cast<float>(i + 1));
      r.value = t.array[i];
      return r;
    }
  }
  for (size_t p = node_start; p < t.nodes.size(); ++p) {
    if (!t.nodes[p].value.is_nil()) {
      r.kind = LuaNextResult::Kind::kPair;
      r.key = t.nodes[p].key;
      r.value = t.nodes[p].value;
      return r;
    }
  }
  r.kind = LuaNextResult::Kind::kEnd;
  return r;
}

LuaValue lua_table_geti(const LuaTable& t, int64_t k) {
  if (k < 0) k = 0;
  auto u = static_cast<uint64_t>(k);
  if (u >= 1 && u <= t.array.size()) return t.array[u - 1];
  const LuaValue* v = hash_find(t, number_key(u));
  return v ? *v : LuaValue();
}

}  // namespace tarvo2::core::challenge::lua
