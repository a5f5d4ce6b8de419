#include "lib/tarvo2-core/src/challenge/lua/lua_value.hpp"

#include "lib/tarvo2-base/src/byte_hash.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_memory.hpp"

#include <cstdlib>
#include <new>

namespace tarvo2::core::challenge::lua {

LuaStringRep* LuaString::make_rep(std::string_view bytes) {
  LuaString s = uninitialized(bytes.size());
  if (!bytes.empty()) std::memcpy(s.mutable_data(), bytes.data(), bytes.size());
  return s.release_rep();
}

LuaString LuaString::uninitialized(size_t size) {
  void* mem = std::malloc(sizeof(LuaStringRep) + size + 1);
  if (!mem) throw std::bad_alloc();
  auto* rep = new (mem) LuaStringRep;
  rep->budget = lua_current_budget();
  if (rep->budget) {
    rep->budget->retain();
    rep->budget->charge(sizeof(LuaStringRep) + size + 1);
  }
  rep->refs.store(1, std::memory_order_relaxed);
  rep->size = static_cast<uint32_t>(size);
  rep->hash.store(0, std::memory_order_relaxed);
  rep->data()[size] = '\0';
  return adopt(rep);
}

void LuaString::destroy(LuaStringRep* rep) {
  if (LuaMemoryBudget* budget = rep->budget) {
    budget->refund(sizeof(LuaStringRep) + rep->size + 1);
    budget->release();
  }
  rep->~LuaStringRep();
  std::free(rep);
}

void LuaValue::clear_range_releasing(LuaValue* first, LuaValue* last) {
  for (LuaValue* p = first; p != last; ++p) p->set_nil();
}

uint32_t lua_bytes_hash(std::string_view bytes) {
  // FNV-1a folded from 64 bits; never 0, which marks "not computed".
  uint64_t x = base::fnv1a_64(bytes);
  x ^= x >> 29;
  auto h = static_cast<uint32_t>(x ^ (x >> 32));
  return h == 0 ? 1 : h;
}

uint32_t lua_string_hash(const LuaStringRep* rep) {
  uint32_t h = rep->hash.load(std::memory_order_relaxed);
  if (h != 0) return h;
  // Any racing writer stores the same value.
  h = lua_bytes_hash(std::string_view(rep->data(), rep->size));
  rep->hash.store(h, std::memory_order_relaxed);
  return h;
}

std::string_view lua_type_name(LuaTag tag) {
  switch (tag) {
    case LuaTag::kNil: return "nil";
    case LuaTag::kBoolean: return "boolean";
    case LuaTag::kNumber: return "number";
    case LuaTag::kString: return "string";
    case LuaTag::kTable: return "table";
    case LuaTag::kFunction: return "function";
    case LuaTag::kUserdata:
    case LuaTag::kLightUserdata: return "userdata";
  }
  return "nil";
}

bool lua_raw_equal(const LuaValue& a, const LuaValue& b) {
  if (a.tag() != b.tag()) return false;
  switch (a.tag()) {
    case LuaTag::kNil: return true;
    case LuaTag::kBoolean: return a.as_boolean() == b.as_boolean();
    case LuaTag::kNumber: return a.as_number() == b.as_number();
    case LuaTag::kString:
      return a.string_rep() == b.string_rep() || a.as_string_view() == b.as_string_view();
    case LuaTag::kTable:
    case LuaTag::kFunction:
    case LuaTag::kUserdata: return a.as_handle() == b.as_handle();
    case LuaTag::kLightUserdata: return a.as_light() == b.as_light();
  }
  return false;
}

}  // namespace tarvo2::core::challenge::lua
