#pragma once

// Script values: a tag byte and a payload. Numbers are 32-bit floats (the
// scripts' only number type); tables, functions and userdata are 32-bit
// handles into the state's heaps; strings are shared, reference-counted byte
// strings compared by content.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace tarvo2::core::challenge::lua {

using LuaHandle = uint32_t;

enum class LuaTag : uint8_t {
  kNil = 0,
  kBoolean = 1,
  kNumber = 2,
  kString = 3,
  kTable = 4,
  kFunction = 5,
  kUserdata = 6,
  kLightUserdata = 7,
};

class LuaMemoryBudget;

// The shared body of a string. The reference count is atomic because several
// interpreter states (on one thread each) may hold the same bytes.
struct LuaStringRep {
  mutable std::atomic<uint32_t> refs;
  uint32_t size;
  // Content hash, computed on first use by a table index; 0 means not yet.
  mutable std::atomic<uint32_t> hash;
  // The budget the body was charged to (it holds a reference), or null.
  LuaMemoryBudget* budget;
  const char* data() const { return reinterpret_cast<const char*>(this + 1); }
  char* data() { return reinterpret_cast<char*>(this + 1); }
};

// Largest string a script may build; longer results fail with "not enough
// memory" instead of exhausting the process.
inline constexpr size_t kLuaMaxStringSize = size_t{1} << 28;

// An immutable byte string behind a shared count. Not interned: equality is
// by length and bytes.
class LuaString {
 public:
  LuaString() : rep_(make_rep(std::string_view())) {}
  explicit LuaString(std::string_view bytes) : rep_(make_rep(bytes)) {}
  // Takes over one reference of an existing body.
  static LuaString adopt(LuaStringRep* rep) { return LuaString(rep, 0); }
  // A string of `size` bytes to be filled through mutable_data() before it is
  // shared.
  static LuaString uninitialized(size_t size);

  LuaString(const LuaString& other) : rep_(other.rep_) { retain(rep_); }
  LuaString(LuaString&& other) noexcept : rep_(other.rep_) { other.rep_ = nullptr; }
  LuaString& operator=(const LuaString& other) {
    retain(other.rep_);
    release(rep_);
    rep_ = other.rep_;
    return *this;
  }
  LuaString& operator=(LuaString&& other) noexcept {
    if (this != &other) {
      release(rep_);
      rep_ = other.rep_;
      other.rep_ = nullptr;
    }
    return *this;
  }
  ~LuaString() { release(rep_); }

  size_t size() const { return rep_->size; }
  const char* data() const { return rep_->data(); }
  char* mutable_data() { return rep_->data(); }
  std::string_view view() const { return std::string_view(rep_->data(), rep_->size); }
  const LuaStringRep* rep() const { return rep_; }
  // Gives up the reference without releasing it.
  LuaStringRep* release_rep() {
    LuaStringRep* r = rep_;
    rep_ = nullptr;
    return r;
  }

  friend bool operator==(const LuaString& a, const LuaString& b) {
    return a.rep_ == b.rep_ || a.view() == b.view();
  }

  static void retain(const LuaStringRep* rep) {
    if (rep) rep->refs.fetch_add(1, std::memory_order_relaxed);
  }
  static void release(LuaStringRep* rep) {
    // The only holder frees without the locked decrement: no one else can
    // reach the body to take a new reference meanwhile.
    if (rep && (rep->refs.load(std::memory_order_acquire) == 1 ||
                rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)) {
      destroy(rep);
    }
  }

 private:
  LuaString(LuaStringRep* rep, int) : rep_(rep) {}
  static LuaStringRep* make_rep(std::string_view bytes);
  static void destroy(LuaStringRep* rep);
  LuaStringRep* rep_;
};

uint32_t lua_string_hash(const LuaStringRep* rep);
// The same hash over bytes that are not (yet) a string.
uint32_t lua_bytes_hash(std::string_view bytes);

// The tagged value. 16 bytes; copying touches a reference count only for
// strings. Copies move the payload as eight bytes, so every payload is
// written by one 8-byte store (numbers and booleans zero-extended): a load
// that spans two smaller stores cannot be forwarded from them and waits
// until they reach the cache, which a copy made right after arithmetic would
// otherwise do.
class LuaValue {
 public:
  LuaValue() : tag_(LuaTag::kNil) { u_.bits = 0; }
  static LuaValue nil() { return LuaValue(); }
  static LuaValue boolean(bool b) {
    LuaValue v;
    v.tag_ = LuaTag::kBoolean;
    v.u_.bits = b ? 1 : 0;
    return v;
  }
  static LuaValue number(float n) {
    LuaValue v;
    v.tag_ = LuaTag::kNumber;
    v.store_number(n);
    return v;
  }
  static LuaValue string(LuaString s) {
    LuaValue v;
    v.tag_ = LuaTag::kString;
    v.u_.s = s.release_rep();
    return v;
  }
  static LuaValue string(std::string_view bytes) { return string(LuaString(bytes)); }
  static LuaValue table(LuaHandle h) { return handle_value(LuaTag::kTable, h); }
  static LuaValue function(LuaHandle h) { return handle_value(LuaTag::kFunction, h); }
  static LuaValue userdata(LuaHandle h) { return handle_value(LuaTag::kUserdata, h); }
  static LuaValue light_userdata(uint64_t word) {
    LuaValue v;
    v.tag_ = LuaTag::kLightUserdata;
    v.u_.bits = word;
    return v;
  }

  LuaValue(const LuaValue& o) : tag_(o.tag_), u_(o.u_) {
    if (tag_ == LuaTag::kString) LuaString::retain(u_.s);
  }
  LuaValue(LuaValue&& o) noexcept : tag_(o.tag_), u_(o.u_) { o.tag_ = LuaTag::kNil; }
  LuaValue& operator=(const LuaValue& o) {
    if (o.tag_ == LuaTag::kString) LuaString::retain(o.u_.s);
    if (tag_ == LuaTag::kString) LuaString::release(u_.s);
    tag_ = o.tag_;
    u_ = o.u_;
    return *this;
  }
  LuaValue& operator=(LuaValue&& o) noexcept {
    if (this != &o) {
      if (tag_ == LuaTag::kString) LuaString::release(u_.s);
      tag_ = o.tag_;
      u_ = o.u_;
      o.tag_ = LuaTag::kNil;
    }
    return *this;
  }
  ~LuaValue() {
    if (tag_ == LuaTag::kString) LuaString::release(u_.s);
  }

  LuaTag tag() const { return tag_; }
  bool is_nil() const { return tag_ == LuaTag::kNil; }
  bool is_number() const { return tag_ == LuaTag::kNumber; }
  bool is_string() const { return tag_ == LuaTag::kString; }
  bool is_table() const { return tag_ == LuaTag::kTable; }
  bool is_function() const { return tag_ == LuaTag::kFunction; }
  // Truthiness: nil and false are false, everything else is true.
  bool truthy() const {
    return !(tag_ == LuaTag::kNil || (tag_ == LuaTag::kBoolean && u_.bits == 0));
  }
  bool as_boolean() const { return u_.bits != 0; }
  float as_number() const { return u_.n; }
  LuaHandle as_handle() const { return u_.h; }
  uint64_t as_light() const { return u_.bits; }
  const LuaStringRep* string_rep() const { return u_.s; }
  std::string_view as_string_view() const { return std::string_view(u_.s->data(), u_.s->size); }
  LuaString as_string() const {
    LuaString::retain(u_.s);
    return LuaString::adopt(u_.s);
  }
  void set_nil() {
    if (tag_ == LuaTag::kString) LuaString::release(u_.s);
    tag_ = LuaTag::kNil;
  }
  // Sets every value in [first, last) to nil. Frames clear their registers
  // on every call, and those rarely hold strings: plain stores until a
  // string turns up, the rest of the range out of line from there.
  static void clear_range(LuaValue* first, LuaValue* last) {
    for (LuaValue* p = first; p != last; ++p) {
      if (p->tag_ == LuaTag::kString) {
        clear_range_releasing(p, last);
        return;
      }
      p->tag_ = LuaTag::kNil;
    }
  }
  void set_number(float n) {
    if (tag_ == LuaTag::kString) LuaString::release(u_.s);
    tag_ = LuaTag::kNumber;
    store_number(n);
  }
#if defined(__SSE2__) && defined(__GNUC__)
  // The number in the low lane of a vector whose second lane is zero (the
  // load zero-extends).
  __m128 number_lanes() const { return _mm_load_ss(&u_.n); }
  // Stores the number in the low lane of `lanes`, whose second lane the
  // caller guarantees to be zero (as after scalar arithmetic on
  // number_lanes()): one 8-byte store with no widening step.
  void set_number_lanes(__m128 lanes) {
    if (tag_ == LuaTag::kString) LuaString::release(u_.s);
    tag_ = LuaTag::kNumber;
    _mm_storel_pi(reinterpret_cast<__m64*>(&u_.bits), lanes);
  }
#endif
  void set_boolean(bool b) {
    if (tag_ == LuaTag::kString) LuaString::release(u_.s);
    tag_ = LuaTag::kBoolean;
    u_.bits = b ? 1 : 0;
  }
  // Bits of the payload for hashing: float bits, handle, word or pointer.
  uint64_t payload_bits() const { return u_.bits; }

 private:
  // The float zero-extended to the whole payload in one store. On SSE2 the
  // widening stays in the vector unit: a detour through a general register
  // would lengthen arithmetic dependency chains.
  void store_number(float n) {
#if defined(__SSE2__) && defined(__GNUC__)
    __m128 wide = _mm_setzero_ps();
    asm("movss %1, %0" : "+x"(wide) : "x"(n));
    _mm_storel_pi(reinterpret_cast<__m64*>(&u_.bits), wide);
#else
    u_.bits = std::bit_cast<uint32_t>(n);
#endif
  }
  static void clear_range_releasing(LuaValue* first, LuaValue* last);
  static LuaValue handle_value(LuaTag tag, LuaHandle h) {
    LuaValue v;
    v.tag_ = tag;
    v.u_.bits = h;  // the whole payload in one store: copies read it whole
    return v;
  }
  LuaTag tag_;
  union Payload {
    uint64_t bits;
    float n;
    LuaHandle h;
    LuaStringRep* s;
  } u_;
};

static_assert(sizeof(LuaValue) == 16);

// The type name scripts see: light userdata is "userdata" too.
std::string_view lua_type_name(LuaTag tag);
inline std::string_view lua_type_name(const LuaValue& v) { return lua_type_name(v.tag()); }

// Raw equality: same tag and value, numbers by float equality, strings by
// content, objects by handle, light userdata by word.
bool lua_raw_equal(const LuaValue& a, const LuaValue& b);

}  // namespace tarvo2::core::challenge::lua
