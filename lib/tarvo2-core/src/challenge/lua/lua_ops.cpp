#include "lib/tarvo2-core/src/challenge/lua/lua_memory.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_ops.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_call.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_number.hpp"

namespace tarvo2::core::challenge::lua {

namespace {

constexpr int kMaxChain = 100;

LuaValue metafield(const LuaState& state, const LuaValue& v, std::string_view event) {
  LuaHandle mt = lua_get_metatable(state, v);
  if (mt == kNoTable) return LuaValue();
  return lua_table_get_str(state.table(mt), event);
}

// First result of a handler called with (a, b), or nil.
LuaResult<LuaValue> call_handler(LuaState& state, void* host, const LuaValue& h, LuaValue a,
                                 LuaValue b) {
  LuaValue args[2] = {std::move(a), std::move(b)};
  LuaValue fn = h;
  LuaResult<LuaValues> r = lua_precall(state, host, fn, args, 2, 1);
  if (!r) return base::Err(std::move(r).error());
  return r->empty() ? LuaValue() : (*r)[0];
}

}  // namespace

bool lua_to_number(const LuaValue& v, float* out) {
  if (v.is_number()) {
    *out = v.as_number();
    return true;
  }
  if (v.is_string()) {
    if (auto n = lua_str_to_number(v.as_string_view())) {
      *out = *n;
      return true;
    }
  }
  return false;
}

namespace {

constexpr std::string_view kArithEvents[] = {"__add", "__sub", "__mul", "__div",
                                             "__mod", "__pow", "__unm"};

bool stringish(const LuaValue& v) { return v.is_string() || v.is_number(); }

// Handler for an order event: a's and b's must be raw-equal.
LuaResult<int> order_metamethod(LuaState& state, void* host, const LuaValue& a,
                                const LuaValue& b, std::string_view event) {
  LuaValue ha = metafield(state, a, event);
  if (ha.is_nil()) return -1;
  LuaValue hb = metafield(state, b, event);
  if (!lua_raw_equal(ha, hb)) return -1;
  LuaResult<LuaValue> r = call_handler(state, host, ha, a, b);
  if (!r) return base::Err(std::move(r).error());
  return r->truthy() ? 1 : 0;
}

}  // namespace

std::string LuaOrigin::describe() const {
  if (proto) return describe_register(*proto, pc, reg);
  return std::string(text);
}

LuaResult<LuaValue> lua_gettable(LuaState& state, void* host, LuaValue o, LuaValue k,
                                 const LuaOrigin& origin) {
  for (int step = 0;; ++step) {
    if (step == kMaxChain) return base::Err(state.error("loop in gettable"));
    LuaValue h;
    if (o.is_table()) {
      LuaTable& t = state.table(o.as_handle());
      // k is a copy of our own, so the string lookup may share its body.
      const LuaValue* v = k.is_string() ? lua_table_find_string(t, k) : lua_table_find(t, k);
      if (v && !v->is_nil()) return *v;
      if (!t.has_metatable()) return LuaValue();
      // Method calls walk __index chains on every call: the name's hash is
      // computed once.
      static const uint32_t kIndexHash = lua_bytes_hash("__index");
      const LuaValue* handler = lua_table_find_str(state.table(t.metatable), "__index", kIndexHash);
      if (handler == nullptr || handler->is_nil()) return LuaValue();
      h = *handler;
    } else {
      h = metafield(state, o, "__index");
      if (h.is_nil()) return base::Err(lua_type_error(state, o.tag(), "index", origin.describe()));
    }
    if (h.is_function()) return call_handler(state, host, h, std::move(o), std::move(k));
    o = std::move(h);
  }
}

LuaResult<void> lua_settable(LuaState& state, void* host, LuaValue o, LuaValue k, LuaValue v) {
  for (int step = 0;; ++step) {
    if (step == kMaxChain) return base::Err(state.error("loop in settable"));
    LuaValue h;
    if (o.is_table()) {
      LuaTable& t = state.table(o.as_handle());
      const LuaValue* cur = lua_table_find(t, k);
      bool raw = (cur && !cur->is_nil()) || !t.has_metatable();
      if (!raw) {
        h = lua_table_get_str(state.table(t.metatable), "__newindex");
        raw = h.is_nil();
      }
      if (raw) {
        switch (lua_table_set(t, std::move(k), std::move(v))) {
          case LuaSetResult::kStored:
            if (state.over_budget()) return base::Err(state.error("not enough memory"));
            return base::Ok{};
          case LuaSetResult::kNilIndex: return base::Err(state.error("table index is nil"));
          case LuaSetResult::kNaNIndex: return base::Err(state.error("table index is NaN"));
        }
      }
    } else {
      h = metafield(state, o, "__newindex");
      if (h.is_nil()) return base::Err(lua_type_error(state, o.tag(), "index", ""));
    }
    if (h.is_function()) {
      LuaValue args[3] = {std::move(o), std::move(k), std::move(v)};
      LuaResult<LuaValues> r = lua_precall(state, host, h, args, 3, 0);
      if (!r) return base::Err(std::move(r).error());
      return base::Ok{};
    }
    o = std::move(h);
  }
}

LuaResult<LuaValue> lua_arith(LuaState& state, void* host, LuaArithOp op, LuaValue a, LuaValue b) {
  float x = 0, y = 0;
  bool ax = lua_to_number(a, &x);
  bool by = lua_to_number(b, &y);
  if (ax && by) return LuaValue::number(lua_arith_numbers(op, x, y));
  std::string_view event = kArithEvents[static_cast<int>(op)];
  LuaValue h = metafield(state, a, event);
  if (h.is_nil()) h = metafield(state, b, event);
  if (h.is_nil()) {
    return base::Err(
        lua_type_error(state, ax ? b.tag() : a.tag(), "perform arithmetic on", ""));
  }
  return call_handler(state, host, h, std::move(a), std::move(b));
}

LuaResult<bool> lua_equal(LuaState& state, void* host, LuaValue a, LuaValue b) {
  if (a.tag() != b.tag()) return false;
  if (a.tag() != LuaTag::kTable && a.tag() != LuaTag::kUserdata) return lua_raw_equal(a, b);
  if (a.as_handle() == b.as_handle()) return true;
  LuaHandle ma = lua_get_metatable(state, a);
  if (ma == kNoTable) return false;
  LuaValue ha = lua_table_get_str(state.table(ma), "__eq");
  if (ha.is_nil()) return false;
  LuaHandle mb = lua_get_metatable(state, b);
  if (mb != ma) {
    LuaValue hb = mb == kNoTable ? LuaValue() : lua_table_get_str(state.table(mb), "__eq");
    if (!lua_raw_equal(ha, hb)) return false;
  }
  LuaResult<LuaValue> r = call_handler(state, host, ha, std::move(a), std::move(b));
  if (!r) return base::Err(std::move(r).error());
  return r->truthy();
}

LuaResult<bool> lua_less_than(LuaState& state, void* host, LuaValue a, LuaValue b) {
  if (a.tag() != b.tag()) return base::Err(lua_compare_error(state, a.tag(), b.tag()));
  if (a.is_number()) return a.as_number() < b.as_number();
  if (a.is_string()) return a.as_string_view() < b.as_string_view();
  LuaResult<int> r = order_metamethod(state, host, a, b, "__lt");
  if (!r) return base::Err(std::move(r).error());
  if (*r < 0) return base::Err(lua_compare_error(state, a.tag(), b.tag()));
  return *r == 1;
}

LuaResult<bool> lua_less_equal(LuaState& state, void* host, LuaValue a, LuaValue b) {
  if (a.tag() != b.tag()) return base::Err(lua_compare_error(state, a.tag(), b.tag()));
  if (a.is_number()) return a.as_number() <= b.as_number();
  if (a.is_string()) return a.as_string_view() <= b.as_string_view();
  LuaResult<int> r = order_metamethod(state, host, a, b, "__le");
  if (!r) return base::Err(std::move(r).error());
  if (*r >= 0) return *r == 1;
  r = order_metamethod(state, host, b, a, "__lt");
  if (!r) return base::Err(std::move(r).error());
  if (*r >= 0) return *r == 0;
  return base::Err(lua_compare_error(state, a.tag(), b.tag()));
}

LuaResult<LuaValue> lua_length(LuaState& state, void* host, LuaValue v) {
  if (v.is_string()) return LuaValue::number(static_cast<float>(v.as_string_view().size()));
  if (v.is_table()) {
    return LuaValue::number(static_cast<float>(lua_table_length(state.table(v.as_handle()))));
  }
  LuaValue h = metafield(state, v, "__len");
  if (h.is_nil()) return base::Err(lua_type_error(state, v.tag(), "get length of", ""));
  return call_handler(state, host, h, std::move(v), LuaValue());
}

LuaResult<LuaValue> lua_concat(LuaState& state, void* host, std::vector<LuaValue> list) {
  while (list.size() > 1) {
    size_t n = list.size();
    if (stringish(list[n - 2]) && stringish(list[n - 1])) {
      size_t s = n - 2;
      while (s > 0 && stringish(list[s - 1])) --s;
      // Numbers become their text first, so the joined size is known before
      // anything large is allocated.
      size_t total = 0;
      for (size_t i = s; i < n; ++i) {
        if (list[i].is_number()) list[i] = LuaValue::string(lua_number_to_string(list[i].as_number()));
        total += list[i].as_string_view().size();
      }
      if (lua_string_too_large(total)) return base::Err(state.error("not enough memory"));
      LuaString joined = LuaString::uninitialized(total);
      size_t at = 0;
      for (size_t i = s; i < n; ++i) {
        std::string_view piece = list[i].as_string_view();
        if (!piece.empty()) std::memcpy(joined.mutable_data() + at, piece.data(), piece.size());
        at += piece.size();
      }
      list.resize(s);
      list.push_back(LuaValue::string(std::move(joined)));
      continue;
    }
    LuaValue a = list[n - 2], b = list[n - 1];
    LuaValue h = metafield(state, a, "__concat");
    if (h.is_nil()) h = metafield(state, b, "__concat");
    if (h.is_nil()) {
      return base::Err(
          lua_type_error(state, stringish(a) ? b.tag() : a.tag(), "concatenate", ""));
    }
    LuaResult<LuaValue> r = call_handler(state, host, h, std::move(a), std::move(b));
    if (!r) return base::Err(std::move(r).error());
    list.resize(n - 2);
    list.push_back(std::move(*r));
  }
  return list.empty() ? LuaValue() : std::move(list[0]);
}

std::string describe_global_constant(const LuaValue& constant) {
  if (!constant.is_string()) return "";
  return fmt::format("global '{}'", base::decode_utf8_lossy(constant.as_string_view()));
}

std::string describe_register(const LuaRuntimePrototype& proto, uint64_t pc, uint32_t reg) {
  auto constant_text = [&](uint32_t index) -> std::string {
    if (index >= proto.constants.size() || !proto.constants[index].is_string()) return "";
    return base::decode_utf8_lossy(proto.constants[index].as_string_view());
  };
  uint64_t i = pc > proto.instruction_count() ? proto.instruction_count() : pc;
  while (i > 0) {
    --i;
    uint32_t ins = proto.code[i];
    uint32_t op = ins & 0x3F;
    uint32_t a = (ins >> 6) & 0xFF;
    uint32_t b = ins >> 23;
    uint32_t c = (ins >> 14) & 0x1FF;
    if (op == 22 || op == 31 || op == 32) return "";
    if ((op >= 7 && op <= 9) || (op >= 23 && op <= 26) || op == 34) continue;
    if (a != reg) continue;
    switch (op) {
      case 0:  // MOVE
        if (b < reg) {
          reg = b;
          continue;
        }
        return "";
      case 5:  // GETGLOBAL
        return fmt::format("global '{}'", constant_text(ins >> 14));
      case 6:   // GETTABLE
      case 11:  // SELF
        if (c >= 256 && c - 256 < proto.constants.size() && proto.constants[c - 256].is_string()) {
          return fmt::format("{} '{}'", op == 6 ? "field" : "method", constant_text(c - 256));
        }
        return "";
      default: return "";
    }
  }
  return "";
}

}  // namespace tarvo2::core::challenge::lua
