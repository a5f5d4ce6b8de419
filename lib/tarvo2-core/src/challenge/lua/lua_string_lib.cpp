#include <cmath>

#include <fmt/format.h>

#include "lib/tarvo2-core/src/challenge/lua/lua_args.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_number.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_stdlib.hpp"

namespace tarvo2::core::lua {

namespace {

using Ret = LuaResult<LuaValues>;

int64_t posrelat(int64_t p, int64_t len) { return p < 0 ? p + len + 1 : p; }

// An optional position argument as a 64-bit integer.
LuaResult<int64_t> opt_int(const LuaState& s, const LuaNativeCall& c, size_t pos,
                           std::string_view fname, int64_t fallback) {
  if (c.arg(pos).is_nil()) return fallback;
  LUA_TRY(x, lua_check_number_arg(s, c, pos, fname));
  return static_cast<int64_t>(lua_number_to_int(x));
}

Ret str_len(LuaState& s, void*, const LuaNativeCall& c) {
  LUA_TRY(str, lua_check_string_arg(s, c, 1, "len"));
  return LuaValues{LuaValue::number(static_cast<float>(str.size()))};
}

Ret str_sub(LuaState& s, void*, const LuaNativeCall& c) {
  LUA_TRY(str, lua_check_string_arg(s, c, 1, "sub"));
  auto len = static_cast<int64_t>(str.size());
  LUA_TRY(i, opt_int(s, c, 2, "sub", 1));
  LUA_TRY(j, opt_int(s, c, 3, "sub", len));
  int64_t start = posrelat(i, len), end = posrelat(j, len);
  if (start < 1) start = 1;
  if (end > len) end = len;
  if (end < start) return LuaValues{LuaValue::string("")};
  return LuaValues{LuaValue::string(std::string_view(str).substr(
      static_cast<size_t>(start - 1), static_cast<size_t>(end - start + 1)))};
}

Ret change_case(LuaState& s, const LuaNativeCall& c, const char* fname, bool upper) {
  LUA_TRY(str, lua_check_string_arg(s, c, 1, fname));
  for (char& ch : str) {
    if (upper && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (!upper && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return LuaValues{LuaValue::string(str)};
}

Ret str_upper(LuaState& s, void*, const LuaNativeCall& c) { return change_case(s, c, "upper", true); }
Ret str_lower(LuaState& s, void*, const LuaNativeCall& c) { return change_case(s, c, "lower", false); }

Ret str_rep(LuaState& s, void*, const LuaNativeCall& c) {
  LUA_TRY(str, lua_check_string_arg(s, c, 1, "rep"));
  LUA_TRY(nf, lua_check_number_arg(s, c, 2, "rep"));
  int32_t n = lua_number_to_int(nf);
  if (n <= 0 || str.empty()) return LuaValues{LuaValue::string("")};
  if (str.size() * static_cast<uint64_t>(n) > kLuaMaxStringSize) {
    return base::Err(s.error("not enough memory"));
  }
  LuaString out = LuaString::uninitialized(str.size() * static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    std::memcpy(out.mutable_data() + static_cast<size_t>(k) * str.size(), str.data(), str.size());
  }
  return LuaValues{LuaValue::string(std::move(out))};
}

Ret str_byte(LuaState& s, void*, const LuaNativeCall& c) {
  LUA_TRY(str, lua_check_string_arg(s, c, 1, "byte"));
  auto len = static_cast<int64_t>(str.size());
  LUA_TRY(i, opt_int(s, c, 2, "byte", 1));
  int64_t start = posrelat(i, len);
  if (start < 1) start = 1;
  int64_t end = start;
  if (!c.arg(3).is_nil()) {
    LUA_TRY(j, opt_int(s, c, 3, "byte", 0));
    end = posrelat(j, len);
  }
  if (end > len) end = len;
  if (end < start) return LuaValues{};
  if (s.top - 1 - c.count() + static_cast<uint64_t>(end - start + 1) + 1 > kLuaMaxStack) {
    return base::Err(s.error("stack overflow"));
  }
  LuaValues out;
  out.reserve(static_cast<size_t>(end - start + 1));
  for (int64_t k = start; k <= end; ++k) {
    out.push_back(LuaValue::number(static_cast<unsigned char>(str[static_cast<size_t>(k - 1)])));
  }
  return out;
}

Ret str_char(LuaState& s, void*, const LuaNativeCall& c) {
  std::string out;
  for (size_t k = 1; k <= c.count(); ++k) {
    LUA_TRY(x, lua_check_number_arg(s, c, k, "char"));
    int32_t code = lua_number_to_int(x);
    if (code < 0 || code > 255) return base::Err(lua_arg_error(s, k, "char", "invalid value"));
    out.push_back(static_cast<char>(code));
  }
  return LuaValues{LuaValue::string(out)};
}

// The character with this code (0-255) as UTF-8.
std::string latin1_char(uint32_t code) {
  std::string out;
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
  return out;
}

int64_t clamp_to_i64(float x) {
  if (std::isnan(x)) return 0;
  if (x >= 9223372036854775807.0f) return INT64_MAX;
  if (x <= -9223372036854775808.0f) return INT64_MIN;
  return static_cast<int64_t>(x);
}

std::string digits_in_base(uint64_t v, unsigned radix, bool upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), set[v % radix]);
    v /= radix;
  } while (v != 0);
  return out;
}

void pad_precision(std::string& digits, bool has_precision, uint32_t precision) {
  if (has_precision && digits.size() < precision) digits.insert(0, precision - digits.size(), '0');
}

Ret str_format(LuaState& s, void* host, const LuaNativeCall& c) {
  LUA_TRY(fmt_text, lua_check_string_arg(s, c, 1, "format"));
  std::string_view f(fmt_text);
  std::string out;
  size_t cursor = 2;
  auto is_digit = [](char ch) { return ch >= '0' && ch <= '9'; };
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') {
      out.push_back(f[i]);
      continue;
    }
    ++i;
    if (i < f.size() && f[i] == '%') {
      out.push_back('%');
      continue;
    }
    size_t fs = i;
    while (i < f.size() && std::string_view("-+ #0").find(f[i]) != std::string_view::npos) ++i;
    if (i - fs > 5) return base::Err(s.error("invalid format (repeated flags)"));
    std::string_view flags = f.substr(fs, i - fs);
    size_t ws = i;
    while (i < f.size() && is_digit(f[i])) ++i;
    if (i - ws > 2) return base::Err(s.error("invalid format (width or precision too long)"));
    uint32_t width = 0;
    for (size_t k = ws; k < i; ++k) width = width * 10 + static_cast<uint32_t>(f[k] - '0');
    bool has_precision = false;
    uint32_t precision = 0;
    if (i < f.size() && f[i] == '.') {
      ++i;
      size_t ps = i;
      while (i < f.size() && is_digit(f[i])) ++i;
      if (i - ps > 2) return base::Err(s.error("invalid format (width or precision too long)"));
      has_precision = true;
      for (size_t k = ps; k < i; ++k) precision = precision * 10 + static_cast<uint32_t>(f[k] - '0');
    }
    if (i >= f.size()) return base::Err(s.error("invalid option '' to 'format'"));
    char conv = f[i];
    if (std::string_view("diouxXceEfgGqs").find(conv) == std::string_view::npos) {
      return base::Err(s.error(fmt::format("invalid option '{}' to 'format'",
                                           latin1_char(static_cast<unsigned char>(conv)))));
    }
    size_t pos = cursor++;
    const LuaValue& arg = c.arg(pos);
    auto has = [&](char flag) { return flags.find(flag) != std::string_view::npos; };
    switch (conv) {
      case 'd':
      case 'i': {
        LUA_TRY(x, lua_check_number_arg(s, c, pos, "format"));
        int64_t n = lua_number_to_int(x);
        std::string digits = digits_in_base(static_cast<uint64_t>(n < 0 ? -n : n), 10, false);
        if (has_precision && precision == 0 && n == 0) digits.clear();
        pad_precision(digits, has_precision, precision);
        std::string sign = n < 0 ? "-" : has('+') ? "+" : has(' ') ? " " : "";
        out += format_pad_width(sign + digits, flags, width, !has_precision);
        break;
      }
      case 'o':
      case 'u':
      case 'x':
      case 'X': {
        LUA_TRY(x, lua_check_number_arg(s, c, pos, "format"));
        int64_t v = clamp_to_i64(x);
        uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(v));
        std::string digits = conv == 'u'   ? digits_in_base(static_cast<uint64_t>(v), 10, false)
                             : conv == 'o' ? digits_in_base(low, 8, false)
                                           : digits_in_base(low, 16, conv == 'X');
        pad_precision(digits, has_precision, precision);
        if (has('#') && low != 0 && conv != 'u') {
          digits.insert(0, conv == 'o' ? "0" : conv == 'x' ? "0x" : "0X");
        }
        out += format_pad_width(digits, flags, width, !has_precision);
        break;
      }
      case 'c': {
        LUA_TRY(x, lua_check_number_arg(s, c, pos, "format"));
        int32_t code = std::isnan(x) ? 0 : lua_number_to_int(x);
        out += format_pad_width(latin1_char(static_cast<uint32_t>(code) & 0xFF), flags, width, false);
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G': {
        LUA_TRY(x, lua_check_number_arg(s, c, pos, "format"));
        auto d = static_cast<double>(x);
        int64_t p = has_precision ? precision : 6;
        std::string text = conv == 'f'                 ? lua_format_fixed(d, p)
                           : conv == 'e' || conv == 'E' ? lua_format_exponent(d, p, conv == 'E')
                                                        : lua_format_general(d, p, conv == 'G');
        if (text.empty() || text[0] != '-') {
          if (has('+')) {
            text = '+' + text;
          } else if (has(' ')) {
            text = ' ' + text;
          }
        }
        out += format_pad_width(text, flags, width, std::isfinite(x));
        break;
      }
      case 'q': {
        LUA_TRY(str, lua_check_string_arg(s, c, pos, "format"));
        out.push_back('"');
        for (char ch : str) {
          switch (ch) {
            case '\0': out += "\\000"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\\n"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default: out.push_back(ch);
          }
        }
        out.push_back('"');
        break;
      }
      case 's': {
        if (pos > c.count()) return base::Err(lua_arg_type_error(s, c, pos, "format", "string"));
        std::string text;
        if (arg.is_string()) {
          text = std::string(arg.as_string_view());
        } else if (arg.is_number()) {
          text = lua_number_to_string(arg.as_number());
        } else {
          LuaValue copy = arg;
          LUA_TRY(ignored, lua_tostring_value(s, host, copy));
          (void)ignored;
          return base::Err(lua_arg_type_error(s, c, pos, "format", "string"));
        }
        if (!has_precision && text.size() > 99) {
          out += text;
          break;
        }
        if (has_precision && text.size() > precision) text.resize(precision);
        out += format_pad_width(lua_lossy_utf8(text), flags, width, false);
        break;
      }
      default: break;
    }
    if (out.size() > kLuaMaxStringSize) return base::Err(s.error("not enough memory"));
  }
  return LuaValues{LuaValue::string(out)};
}

constexpr LuaNativeEntry kStringFunctions[] = {
    {"format", str_format}, {"len", str_len},   {"sub", str_sub}, {"upper", str_upper},
    {"lower", str_lower},   {"rep", str_rep},   {"byte", str_byte}, {"char", str_char},
};

}  // namespace

void lua_open_string_lib(LuaState& state, LuaHandle table) {
  for (const LuaNativeEntry& e : kStringFunctions) lua_register_native(state, table, e);
}

}  // namespace tarvo2::core::lua
