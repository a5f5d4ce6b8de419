#include <fmt/format.h>

#include "lib/tarvo2-core/src/challenge/lua/lua_args.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_call.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_memory.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_number.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_ops.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_stdlib.hpp"

namespace tarvo2::core::challenge::lua {

namespace {

using Ret = LuaResult<LuaValues>;

void seti(LuaState& s, LuaHandle t, int64_t k, LuaValue v) {
  lua_table_set_int(s.table(t), k < 0 ? 0 : static_cast<uint64_t>(k), std::move(v));
}
LuaValue geti(const LuaState& s, LuaHandle t, int64_t k) { return lua_table_geti(s.table(t), k); }

Ret tab_getn(LuaState& s, void*, const LuaNativeCall& c) {
  LUA_TRY(t, lua_check_table_arg(s, c, "getn"));
  return LuaValues{LuaValue::number(static_cast<float>(t.length))};
}

Ret tab_insert(LuaState& s, void*, const LuaNativeCall& c) {
  LUA_TRY(t, lua_check_table_arg(s, c, "insert"));
  int64_t e = t.length + 1;
  if (c.count() == 2) {
    seti(s, t.table, e, c.arg(2));
  } else if (c.count() == 3) {
    LUA_TRY(pf, lua_check_number_arg(s, c, 2, "insert"));
    int64_t p = lua_number_to_int(pf);
    for (int64_t k = p > e ? p : e; k > p; --k) seti(s, t.table, k, geti(s, t.table, k - 1));
    seti(s, t.table, p, c.arg(3));
  } else {
    return base::Err(s.error("wrong number of arguments to 'insert'"));
  }
  return LuaValues{};
}

Ret tab_remove(LuaState& s, void*, const LuaNativeCall& c) {
  LUA_TRY(t, lua_check_table_arg(s, c, "remove"));
  int64_t n = t.length;
  int64_t p = n;
  if (!c.arg(2).is_nil()) {
    LUA_TRY(pf, lua_check_number_arg(s, c, 2, "remove"));
    p = lua_number_to_int(pf);
  }
  if (n == 0) return LuaValues{};
  LuaValue v = geti(s, t.table, p);
  for (int64_t k = p; k < n; ++k) seti(s, t.table, k, geti(s, t.table, k + 1));
  seti(s, t.table, n, LuaValue());
  return LuaValues{std::move(v)};
}

Ret tab_concat(LuaState& s, void*, const LuaNativeCall& c) {
  std::string sep;
  if (!c.arg(2).is_nil()) {
    LUA_TRY(sp, lua_check_string_arg(s, c, 2, "concat"));
    sep = std::move(sp);
  }
  LUA_TRY(t, lua_check_table_arg(s, c, "concat"));
  int64_t first = 1, last = t.length;
  if (!c.arg(3).is_nil()) {
    LUA_TRY(x, lua_check_number_arg(s, c, 3, "concat"));
    first = lua_number_to_int(x);
  }
  if (!c.arg(4).is_nil()) {
    LUA_TRY(x, lua_check_number_arg(s, c, 4, "concat"));
    last = lua_number_to_int(x);
  }
  std::string out;
  for (int64_t k = first; k <= last; ++k) {
    LuaValue v = geti(s, t.table, k);
    if (v.is_string()) {
      out.append(v.as_string_view());
    } else if (v.is_number()) {
      out += lua_number_to_string(v.as_number());
    } else {
      return base::Err(s.error(fmt::format("invalid value (at index {}) in table for 'concat'", k)));
    }
    if (k != last) out += sep;
    if (lua_string_too_large(out.size())) return base::Err(s.error("not enough memory"));
  }
  return LuaValues{LuaValue::string(out)};
}

Ret tab_maxn(LuaState& s, void*, const LuaNativeCall& c) {
  LUA_TRY(t, lua_check_table_arg(s, c, "maxn"));
  const LuaTable& tab = s.table(t.table);
  float max = 0;
  for (size_t i = 0; i < tab.array.size(); ++i) {
    if (!tab.array[i].is_nil() && static_cast<float>(i + 1) > max) max = static_cast<float>(i + 1);
  }
  for (const LuaTableNode& n : tab.nodes) {
    if (!n.value.is_nil() && n.key.is_number() && n.key.as_number() > max) max = n.key.as_number();
  }
  return LuaValues{LuaValue::number(max)};
}

struct Sorter {
  LuaState& s;
  void* host;
  LuaHandle t;
  const LuaValue& order;

  LuaResult<bool> less(const LuaValue& a, const LuaValue& b) {
    if (order.is_nil()) return lua_less_than(s, host, a, b);
    // Called on the stack directly, the one result read in place: a sort
    // makes millions of these calls, and a result list for each would cost
    // more than the comparison.
    const uint64_t f = s.top;
    if (!s.ensure_stack(f + 4)) return base::Err(s.error("stack overflow"));
    s.stack[f] = order;
    s.stack[f + 1] = a;
    s.stack[f + 2] = b;
    s.top = f + 3;
    LUA_TRY(n, lua_call_value(s, host, f, 2, 1));
    const bool result = n != 0 && s.stack[f].truthy();
    s.top = f;
    return result;
  }
  void swap(int64_t i, int64_t j) {
    LuaValue vi = geti(s, t, i), vj = geti(s, t, j);
    seti(s, t, i, std::move(vj));
    seti(s, t, j, std::move(vi));
  }
  LuaResult<void> sort(int64_t l, int64_t u) {
    while (l < u) {
      LUA_TRY(c1, less(geti(s, t, u), geti(s, t, l)));
      if (c1) swap(l, u);
      if (u - l == 1) break;
      int64_t i = (l + u) / 2;
      LUA_TRY(c2, less(geti(s, t, i), geti(s, t, l)));
      if (c2) {
        swap(i, l);
      } else {
        LUA_TRY(c3, less(geti(s, t, u), geti(s, t, i)));
        if (c3) swap(i, u);
      }
      if (u - l == 2) break;
      LuaValue pivot = geti(s, t, i);
      swap(i, u - 1);
      i = l;
      int64_t j = u - 1;
      for (;;) {
        for (;;) {
          ++i;
          LUA_TRY(c, less(geti(s, t, i), pivot));
          if (!c) break;
          if (i > u) return base::Err(s.error("invalid order function for sorting"));
        }
        for (;;) {
          --j;
          LUA_TRY(c, less(pivot, geti(s, t, j)));
          if (!c) break;
          if (j < l) return base::Err(s.error("invalid order function for sorting"));
        }
        if (j < i) break;
        swap(i, j);
      }
      swap(u - 1, i);
      if (i - l < u - i) {
        auto r = sort(l, i - 1);
        if (!r) return r;
        l = i + 1;
      } else {
        auto r = sort(i + 1, u);
        if (!r) return r;
        u = i - 1;
      }
    }
    return base::Ok{};
  }
};

Ret tab_sort(LuaState& s, void* host, const LuaNativeCall& c) {
  LUA_TRY(t, lua_check_table_arg(s, c, "sort"));
  if (!c.arg(2).is_nil() && !c.arg(2).is_function()) {
    return base::Err(lua_arg_type_error(s, c, 2, "sort", "function"));
  }
  Sorter sorter{s, host, t.table, c.arg(2)};
  auto r = sorter.sort(1, t.length);
  if (!r) return base::Err(std::move(r).error());
  return LuaValues{};
}

constexpr LuaNativeEntry kTableFunctions[] = {
    {"getn", tab_getn}, {"insert", tab_insert}, {"remove", tab_remove},
    {"sort", tab_sort}, {"concat", tab_concat}, {"maxn", tab_maxn},
};

}  // namespace

void lua_open_table_lib(LuaState& state, LuaHandle table) {
  for (const LuaNativeEntry& e : kTableFunctions) lua_register_native(state, table, e);
}

}  // namespace tarvo2::core::challenge::lua
