#include <fmt/format.h>

#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_args.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_call.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_number.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_stdlib.hpp"

namespace tarvo2::core::challenge::lua {

namespace {

using Ret = LuaResult<LuaValues>;

Ret base_print(LuaState& s, void* host, const LuaNativeCall& c) {
  LuaValue tostring = lua_table_get_str(s.table(s.globals), "tostring");
  std::string out;
  for (size_t i = 1; i <= c.count(); ++i) {
    LuaValue arg = c.arg(i);
    LUA_TRY(r, lua_precall(s, host, tostring, &arg, 1, 1));
    if (r.empty() || !r[0].is_string()) {
      return base::Err(s.error("'tostring' must return a string to 'print'"));
    }
    if (i > 1) out.push_back('\t');
    out.append(r[0].as_string_view());
  }
  if (s.print_handler) s.print_handler(base::decode_utf8_lossy(out));
  return LuaValues{};
}

// The text of a value as a string value: a string without a __tostring
// handler is itself, a number's text is made without a temporary.
LuaResult<LuaValue> tostring_as_value(LuaState& state, void* host, const LuaValue& v) {
  // Numbers have no metatable.
  if (v.is_number()) return LuaValue::string(lua_number_text(v.as_number()).view());
  LuaHandle mt = lua_get_metatable(state, v);
  if (mt != kNoTable) {
    LuaValue h = lua_table_get_str(state.table(mt), "__tostring");
    if (!h.is_nil()) {
      LuaValue arg = v;
      LUA_TRY(r, lua_precall(state, host, h, &arg, 1, 1));
      if (!r.empty() && r[0].is_string()) return std::move(r[0]);
      if (!r.empty() && r[0].is_number()) {
        return LuaValue::string(lua_number_text(r[0].as_number()).view());
      }
      return base::Err(state.error("'__tostring' must return a string"));
    }
  }
  if (v.is_string()) return v;
  return LuaValue::string(lua_value_to_text(v));
}

Ret base_tostring(LuaState& s, void* host, const LuaNativeCall& c) {
  if (c.count() == 0) return base::Err(lua_arg_error(s, 1, "tostring", "value expected"));
  LUA_TRY(text, tostring_as_value(s, host, c.arg(1)));
  return LuaValues(std::move(text));
}

// Decodes one UTF-8 character at the front or back; used to trim Unicode
// white space from the valid text that the lossy conversion yields.
bool is_unicode_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

uint32_t decode_at(std::string_view s, size_t i, size_t* len) {
  auto c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < n && i + k < s.size(); ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  *len = n;
  return cp;
}

std::string_view trim_unicode(std::string_view s) {
  while (!s.empty()) {
    size_t len;
    if (!is_unicode_space(decode_at(s, 0, &len))) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t len;
    if (!is_unicode_space(decode_at(s, start, &len))) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

Ret base_tonumber(LuaState& s, void*, const LuaNativeCall& c) {
  const LuaValue& b = c.arg(2);
  bool base10 = b.is_nil();
  if (!base10 && (b.is_number() || b.is_string())) {
    auto n = b.is_number() ? std::optional<float>(b.as_number()) : lua_str_to_number(b.as_string_view());
    base10 = n && lua_number_to_int(*n) == 10;
  }
  if (base10) {
    const LuaValue& v = c.arg(1);
    if (v.is_number()) return LuaValues{v};
    if (v.is_string()) {
      if (auto n = lua_str_to_number(v.as_string_view())) return LuaValues{LuaValue::number(*n)};
    }
    return LuaValues{LuaValue()};
  }
  LUA_TRY(bf, lua_check_number_arg(s, c, 2, "tonumber"));
  int32_t radix = lua_number_to_int(bf);
  if (radix < 2 || radix > 36) return base::Err(lua_arg_error(s, 2, "tonumber", "base out of range"));
  LUA_TRY(text, lua_check_string_arg(s, c, 1, "tonumber"));
  std::string valid = base::decode_utf8_lossy(text);
  std::string_view t = trim_unicode(valid);
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return LuaValues{LuaValue()};
  uint64_t value = 0;
  for (char ch : t) {
    int d;
    if (ch >= '0' && ch <= '9') {
      d = ch - '0';
    } else if (ch >= 'a' && ch <= 'z') {
      d = ch - 'a' + 10;
    } else if (ch >= 'A' && ch <= 'Z') {
      d = ch - 'A' + 10;
    } else {
      return LuaValues{LuaValue()};
    }
    if (d >= radix) return LuaValues{LuaValue()};
    value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
    if (value > 0xFFFFFFFFull) return LuaValues{LuaValue()};
  }
  return LuaValues{LuaValue::number(static_cast<float>(value))};
}

Ret base_type(LuaState& s, void*, const LuaNativeCall& c) {
  if (c.count() == 0) return base::Err(lua_arg_error(s, 1, "type", "value expected"));
  return LuaValues{LuaValue::string(lua_type_name(c.arg(1)))};
}

Ret base_next(LuaState& s, void*, const LuaNativeCall& c) {
  if (!c.arg(1).is_table()) return base::Err(lua_arg_type_error(s, c, 1, "next", "table"));
  LuaNextResult r = lua_table_next(s.table(c.arg(1).as_handle()), c.arg(2));
  switch (r.kind) {
    case LuaNextResult::Kind::kPair: {
      // Moved in: a braced list would copy a string key or value.
      LuaValues pair(std::move(r.key));
      pair.push_back(std::move(r.value));
      return pair;
    }
    case LuaNextResult::Kind::kEnd: return LuaValues{LuaValue()};
    case LuaNextResult::Kind::kInvalidKey: break;
  }
  return base::Err(s.error("invalid key to 'next'"));
}

Ret base_pairs(LuaState& s, void*, const LuaNativeCall& c) {
  if (!c.arg(1).is_table()) return base::Err(lua_arg_type_error(s, c, 1, "pairs", "table"));
  return LuaValues{lua_table_get_str(s.table(s.globals), "next"), c.arg(1), LuaValue()};
}

Ret ipairs_aux(LuaState& s, void*, const LuaNativeCall& c) {
  if (!c.arg(1).is_table()) return base::Err(lua_arg_type_error(s, c, 1, "ipairs", "table"));
  LUA_TRY(i, lua_check_number_arg(s, c, 2, "ipairs"));
  auto n = static_cast<int32_t>(static_cast<uint32_t>(lua_number_to_int(i)) + 1u);
  if (n < 0) n = 0;
  LuaValue v = lua_table_geti(s.table(c.arg(1).as_handle()), n);
  if (v.is_nil()) return LuaValues{LuaValue()};
  return LuaValues{LuaValue::number(static_cast<float>(n)), std::move(v)};
}

Ret base_ipairs(LuaState& s, void*, const LuaNativeCall& c) {
  if (!c.arg(1).is_table()) return base::Err(lua_arg_type_error(s, c, 1, "ipairs", "table"));
  return LuaValues{s.new_native(ipairs_aux, "ipairs_aux"), c.arg(1), LuaValue::number(0)};
}

Ret base_select(LuaState& s, void*, const LuaNativeCall& c) {
  int64_t count = c.count() == 0 ? 0 : static_cast<int64_t>(c.count()) - 1;
  const LuaValue& a = c.arg(1);
  if (a.is_string() && a.as_string_view() == "#") return LuaValues{LuaValue::number(static_cast<float>(count))};
  LUA_TRY(i, lua_check_number_arg(s, c, 1, "select"));
  int64_t n = lua_number_to_int(i);
  int64_t start = n < 0 ? n + count + 1 : n;
  if (start < 1) return base::Err(lua_arg_error(s, 1, "select", "index out of range"));
  LuaValues out;
  for (int64_t k = start; k <= count; ++k) out.push_back(c.arg(static_cast<size_t>(k) + 1));
  return out;
}

Ret base_unpack(LuaState& s, void*, const LuaNativeCall& c) {
  if (!c.arg(1).is_table()) return base::Err(lua_arg_type_error(s, c, 1, "unpack", "table"));
  LUA_TRY(first_f, lua_opt_number_arg(s, c, 2, "unpack", 1));
  const LuaTable& t = s.table(c.arg(1).as_handle());
  int64_t first = lua_number_to_int(first_f);
  int64_t last;
  if (c.arg(3).is_nil()) {
    uint64_t len = lua_table_length(t);
    last = len > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(len);
  } else {
    LUA_TRY(last_f, lua_check_number_arg(s, c, 3, "unpack"));
    last = lua_number_to_int(last_f);
  }
  if (first > last) return LuaValues{};
  // The results land above the native's own slot; refuse a range the stack
  // cannot hold before gathering it.
  uint64_t f = s.top - 1 - c.count();
  uint64_t count = static_cast<uint64_t>(last - first) + 1;
  if (f + count + 1 > kLuaMaxStack) return base::Err(s.error("stack overflow"));
  LuaValues out;
  out.reserve(count);
  for (int64_t k = first; k <= last; ++k) out.push_back(lua_table_geti(t, k));
  return out;
}

Ret base_assert(LuaState& s, void*, const LuaNativeCall& c) {
  if (c.arg(1).truthy()) return c.arguments;
  if (!c.arg(2).is_nil()) return base::Err(s.error(lua_value_to_text(c.arg(2))));
  return base::Err(s.error("assertion failed!"));
}

Ret base_error(LuaState& s, void*, const LuaNativeCall& c) {
  return base::Err(s.error(lua_value_to_text(c.arg(1))));
}

Ret base_pcall(LuaState& s, void* host, const LuaNativeCall& c) {
  if (c.count() == 0) return base::Err(lua_arg_error(s, 1, "pcall", "value expected"));
  size_t frames = s.frames.size();
  uint64_t top = s.top;
  LuaResult<LuaValues> r =
      lua_precall(s, host, c.arguments[0], c.arguments.data() + 1, c.count() - 1, kLuaAllResults);
  if (r) {
    LuaValues out;
    out.reserve(r->size() + 1);
    out.push_back(LuaValue::boolean(true));
    for (LuaValue& v : *r) out.push_back(std::move(v));
    return out;
  }
  lua_protected_recover(s, frames, top);
  return LuaValues{LuaValue::boolean(false), LuaValue::string(r.error().message)};
}

Ret base_rawget(LuaState& s, void*, const LuaNativeCall& c) {
  if (!c.arg(1).is_table()) return base::Err(lua_arg_type_error(s, c, 1, "rawget", "table"));
  return LuaValues(lua_table_get(s.table(c.arg(1).as_handle()), c.arg(2)));
}

Ret base_rawset(LuaState& s, void*, const LuaNativeCall& c) {
  if (!c.arg(1).is_table()) return base::Err(lua_arg_type_error(s, c, 1, "rawset", "table"));
  switch (lua_table_set(s.table(c.arg(1).as_handle()), c.arg(2), c.arg(3))) {
    case LuaSetResult::kStored: break;
    case LuaSetResult::kNilIndex: return base::Err(s.error("table index is nil"));
    case LuaSetResult::kNaNIndex: return base::Err(s.error("table index is NaN"));
  }
  return LuaValues{c.arg(1)};
}

Ret base_rawequal(LuaState&, void*, const LuaNativeCall& c) {
  return LuaValues{LuaValue::boolean(lua_raw_equal(c.arg(1), c.arg(2)))};
}

Ret base_setmetatable(LuaState& s, void*, const LuaNativeCall& c) {
  if (!c.arg(1).is_table()) return base::Err(lua_arg_type_error(s, c, 1, "setmetatable", "table"));
  const LuaValue& mt = c.arg(2);
  if (!mt.is_nil() && !mt.is_table()) {
    return base::Err(lua_arg_error(s, 2, "setmetatable", "nil or table expected"));
  }
  LuaTable& t = s.table(c.arg(1).as_handle());
  if (t.has_metatable() && !lua_table_get_str(s.table(t.metatable), "__metatable").is_nil()) {
    return base::Err(s.error("cannot change a protected metatable"));
  }
  t.metatable = mt.is_nil() ? kNoTable : mt.as_handle();
  return LuaValues{c.arg(1)};
}

Ret base_getmetatable(LuaState& s, void*, const LuaNativeCall& c) {
  LuaHandle mt = lua_get_metatable(s, c.arg(1));
  if (mt == kNoTable) return LuaValues{LuaValue()};
  LuaValue protected_field = lua_table_get_str(s.table(mt), "__metatable");
  if (!protected_field.is_nil()) return LuaValues{protected_field};
  return LuaValues{LuaValue::table(mt)};
}

constexpr LuaNativeEntry kBaseFunctions[] = {
    {"print", base_print},       {"tostring", base_tostring},
    {"tonumber", base_tonumber}, {"type", base_type},
    {"next", base_next},         {"pairs", base_pairs},
    {"ipairs", base_ipairs},     {"select", base_select},
    {"unpack", base_unpack},     {"assert", base_assert},
    {"error", base_error},       {"pcall", base_pcall},
    {"rawget", base_rawget},     {"rawset", base_rawset},
    {"rawequal", base_rawequal}, {"setmetatable", base_setmetatable},
    {"getmetatable", base_getmetatable},
};

}  // namespace

LuaResult<std::string> lua_tostring_value(LuaState& state, void* host, const LuaValue& v) {
  LUA_TRY(text, tostring_as_value(state, host, v));
  return std::string(text.as_string_view());
}

void lua_register_native(LuaState& state, LuaHandle table, const LuaNativeEntry& entry) {
  LuaValue fn = state.new_native(entry.function, entry.name);
  lua_table_set_str(state.table(table), entry.name, std::move(fn));
}

LuaHandle lua_register_library(LuaState& state, std::string_view name,
                               std::span<const LuaNativeEntry> entries) {
  LuaValue existing = lua_table_get_str(state.table(state.globals), name);
  LuaHandle table;
  if (existing.is_table()) {
    table = existing.as_handle();
  } else {
    LuaValue t = state.new_table();
    table = t.as_handle();
    lua_table_set_str(state.table(state.globals), name, std::move(t));
  }
  for (const LuaNativeEntry& e : entries) lua_register_native(state, table, e);
  return table;
}

std::unique_ptr<LuaState> open_lua_stdlib() {
  auto state = std::make_unique<LuaState>();
  LuaState& s = *state;
  for (const LuaNativeEntry& e : kBaseFunctions) lua_register_native(s, s.globals, e);
  LuaValue string_table = s.new_table();
  lua_open_string_lib(s, string_table.as_handle());
  lua_table_set_str(s.table(s.globals), "string", string_table);
  LuaValue string_meta = s.new_table();
  lua_table_set_str(s.table(string_meta.as_handle()), "__index", string_table);
  s.string_metatable = string_meta.as_handle();
  LuaValue table_table = s.new_table();
  lua_open_table_lib(s, table_table.as_handle());
  lua_table_set_str(s.table(s.globals), "table", table_table);
  LuaValue math_table = s.new_table();
  lua_open_math_lib(s, math_table.as_handle());
  lua_table_set_str(s.table(s.globals), "math", math_table);
  return state;
}

}  // namespace tarvo2::core::challenge::lua
