#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_args.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_memory.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_number.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_stdlib.hpp"

namespace tarvo2::core::challenge::lua {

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
  LuaNumberText number;
  LUA_TRY(str, lua_check_string_view_arg(s, c, 1, "len", number));
  return LuaValues{LuaValue::number(static_cast<float>(str.size()))};
}

Ret str_sub(LuaState& s, void*, const LuaNativeCall& c) {
  LuaNumberText number;
  LUA_TRY(str, lua_check_string_view_arg(s, c, 1, "sub", number));
  auto len = static_cast<int64_t>(str.size());
  LUA_TRY(i, opt_int(s, c, 2, "sub", 1));
  LUA_TRY(j, opt_int(s, c, 3, "sub", len));
  int64_t start = posrelat(i, len), end = posrelat(j, len);
  if (start < 1) start = 1;
  if (end > len) end = len;
  if (end < start) return LuaValues(LuaValue::string(std::string_view()));
  if (start == 1 && end == len && c.arg(1).is_string()) return LuaValues(LuaValue(c.arg(1)));
  return LuaValues(LuaValue::string(
      str.substr(static_cast<size_t>(start - 1), static_cast<size_t>(end - start + 1))));
}

Ret change_case(LuaState& s, const LuaNativeCall& c, const char* fname, bool upper) {
  LuaNumberText number;
  LUA_TRY(str, lua_check_string_view_arg(s, c, 1, fname, number));
  LuaString out = LuaString::uninitialized(str.size());
  char* p = out.mutable_data();
  for (char ch : str) {
    if (upper && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (!upper && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    *p++ = ch;
  }
  return LuaValues(LuaValue::string(std::move(out)));
}

Ret str_upper(LuaState& s, void*, const LuaNativeCall& c) { return change_case(s, c, "upper", true); }
Ret str_lower(LuaState& s, void*, const LuaNativeCall& c) { return change_case(s, c, "lower", false); }

Ret str_rep(LuaState& s, void*, const LuaNativeCall& c) {
  LuaNumberText number;
  LUA_TRY(str, lua_check_string_view_arg(s, c, 1, "rep", number));
  LUA_TRY(nf, lua_check_number_arg(s, c, 2, "rep"));
  int32_t n = lua_number_to_int(nf);
  if (n <= 0 || str.empty()) return LuaValues(LuaValue::string(std::string_view()));
  if (lua_string_too_large(str.size() * static_cast<uint64_t>(n))) {
    return base::Err(s.error("not enough memory"));
  }
  LuaString out = LuaString::uninitialized(str.size() * static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    std::memcpy(out.mutable_data() + static_cast<size_t>(k) * str.size(), str.data(), str.size());
  }
  return LuaValues(LuaValue::string(std::move(out)));
}

Ret str_byte(LuaState& s, void*, const LuaNativeCall& c) {
  LuaNumberText number;
  LUA_TRY(str, lua_check_string_view_arg(s, c, 1, "byte", number));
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
  return LuaValues(LuaValue::string(out));
}

// Appends the character with this code (0-255) as UTF-8.
void put_latin1_char(fmt::memory_buffer& out, uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

int64_t clamp_to_i64(float x) {
  if (std::isnan(x)) return 0;
  if (x >= 9223372036854775807.0f) return INT64_MAX;
  if (x <= -9223372036854775808.0f) return INT64_MIN;
  return static_cast<int64_t>(x);
}

void put_text(fmt::memory_buffer& out, std::string_view text) {
  out.append(text.data(), text.data() + text.size());
}

// Digits of v in a radix, left-padded with zeros to `precision` when given.
void put_digits(fmt::memory_buffer& out, uint64_t v, int radix, bool upper, bool has_precision,
                uint32_t precision) {
  char buf[72];
  char* end = std::to_chars(buf, buf + sizeof buf, v, radix).ptr;
  auto len = static_cast<size_t>(end - buf);
  if (upper) {
    for (char* p = buf; p != end; ++p) {
      if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    }
  }
  if (has_precision && len < precision) {
    for (size_t k = len; k < precision; ++k) out.push_back('0');
  }
  out.append(buf, end);
}

Ret str_format(LuaState& s, void* host, const LuaNativeCall& c) {
  LuaNumberText format_number;
  LUA_TRY(f, lua_check_string_view_arg(s, c, 1, "format", format_number));
  // The whole result is built on the stack unless it grows large.
  fmt::memory_buffer out;
  size_t cursor = 2;
  auto is_digit = [](char ch) { return ch >= '0' && ch <= '9'; };
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') {
      size_t end = i + 1;
      while (end < f.size() && f[end] != '%') ++end;
      put_text(out, f.substr(i, end - i));
      i = end - 1;
      continue;
    }
    ++i;
    if (i < f.size() && f[i] == '%') {
      out.push_back('%');
      continue;
    }
    size_t fs = i;
    FormatFlags flags;
    for (bool more = true; more && i < f.size(); ++i) {
      switch (f[i]) {
        case '-': flags.left = true; break;
        case '+': flags.plus = true; break;
        case ' ': flags.space = true; break;
        case '#': flags.alternate = true; break;
        case '0': flags.zero = true; break;
        default: more = false; break;
      }
      if (!more) break;
    }
    if (i - fs > 5) return base::Err(s.error("invalid format (repeated flags)"));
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
    const char conv = f[i];
    size_t pos = cursor++;
    const LuaValue& arg = c.arg(pos);
    const size_t start = out.size();
    switch (conv) {
      case 'd':
      case 'i': {
        LUA_TRY(x, lua_check_number_arg(s, c, pos, "format"));
        int64_t n = lua_number_to_int(x);
        if (n < 0) {
          out.push_back('-');
        } else if (flags.plus) {
          out.push_back('+');
        } else if (flags.space) {
          out.push_back(' ');
        }
        // Precision 0 prints no digits for zero.
        if (!(has_precision && precision == 0 && n == 0)) {
          put_digits(out, static_cast<uint64_t>(n < 0 ? -n : n), 10, false, has_precision,
                     precision);
        }
        pad_width_in_place(out, start, flags, width, !has_precision);
        break;
      }
      case 'o':
      case 'u':
      case 'x':
      case 'X': {
        LUA_TRY(x, lua_check_number_arg(s, c, pos, "format"));
        int64_t v = clamp_to_i64(x);
        uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(v));
        if (flags.alternate && low != 0 && conv != 'u') {
          put_text(out, conv == 'o' ? "0" : conv == 'x' ? "0x" : "0X");
        }
        if (conv == 'u') {
          put_digits(out, static_cast<uint64_t>(v), 10, false, has_precision, precision);
        } else {
          put_digits(out, low, conv == 'o' ? 8 : 16, conv == 'X', has_precision, precision);
        }
        pad_width_in_place(out, start, flags, width, !has_precision);
        break;
      }
      case 'c': {
        LUA_TRY(x, lua_check_number_arg(s, c, pos, "format"));
        int32_t code = std::isnan(x) ? 0 : lua_number_to_int(x);
        put_latin1_char(out, static_cast<uint32_t>(code) & 0xFF);
        pad_width_in_place(out, start, flags, width, false);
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
        // Every text with the sign bit set starts with '-' ("-0", "-1.#IND").
        if (!std::signbit(d)) {
          if (flags.plus) {
            out.push_back('+');
          } else if (flags.space) {
            out.push_back(' ');
          }
        }
        if (conv == 'f') {
          lua_append_fixed(out, d, p);
        } else if (conv == 'e' || conv == 'E') {
          lua_append_exponent(out, d, p, conv == 'E');
        } else {
          lua_append_general(out, d, p, conv == 'G');
        }
        pad_width_in_place(out, start, flags, width, std::isfinite(x));
        break;
      }
      case 'q': {
        LuaNumberText number;
        LUA_TRY(str, lua_check_string_view_arg(s, c, pos, "format", number));
        out.push_back('"');
        for (char ch : str) {
          switch (ch) {
            case '\0': put_text(out, "\\000"); break;
            case '\r': put_text(out, "\\r"); break;
            case '\n': put_text(out, "\\\n"); break;
            case '"': put_text(out, "\\\""); break;
            case '\\': put_text(out, "\\\\"); break;
            default: out.push_back(ch);
          }
        }
        out.push_back('"');
        break;
      }
      case 's': {
        if (pos > c.count()) return base::Err(lua_arg_type_error(s, c, pos, "format", "string"));
        LuaNumberText number;
        std::string_view text;
        if (arg.is_string()) {
          text = arg.as_string_view();
        } else if (arg.is_number()) {
          number = lua_number_text(arg.as_number());
          text = number.view();
        } else {
          LuaValue copy = arg;
          LUA_TRY(ignored, lua_tostring_value(s, host, copy));
          (void)ignored;
          return base::Err(lua_arg_type_error(s, c, pos, "format", "string"));
        }
        if (!has_precision && text.size() > 99) {
          put_text(out, text);
          break;
        }
        if (has_precision && text.size() > precision) text = text.substr(0, precision);
        if (base::is_valid_utf8(text)) {
          put_text(out, text);
        } else {
          put_text(out, base::decode_utf8_lossy(text));
        }
        pad_width_in_place(out, start, flags, width, false);
        break;
      }
      default: {
        fmt::memory_buffer shown;
        put_latin1_char(shown, static_cast<unsigned char>(conv));
        return base::Err(s.error(fmt::format("invalid option '{}' to 'format'",
                                             std::string_view(shown.data(), shown.size()))));
      }
    }
    if (lua_string_too_large(out.size())) return base::Err(s.error("not enough memory"));
  }
  return LuaValues(LuaValue::string(std::string_view(out.data(), out.size())));
}

constexpr LuaNativeEntry kStringFunctions[] = {
    {"format", str_format}, {"len", str_len},   {"sub", str_sub}, {"upper", str_upper},
    {"lower", str_lower},   {"rep", str_rep},   {"byte", str_byte}, {"char", str_char},
};

}  // namespace

void lua_open_string_lib(LuaState& state, LuaHandle table) {
  for (const LuaNativeEntry& e : kStringFunctions) lua_register_native(state, table, e);
}

}  // namespace tarvo2::core::challenge::lua
