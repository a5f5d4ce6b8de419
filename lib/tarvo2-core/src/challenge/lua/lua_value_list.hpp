#pragma once

// A list of values that keeps up to three elements inline. Native functions
// return their results in one; nearly all return at most three, so the common
// call allocates nothing. Offers the part of std::vector's interface the
// interpreter and its natives use.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "lib/tarvo2-core/src/challenge/lua/lua_value.hpp"

namespace tarvo2::core::challenge::lua {

class LuaValueList {
 public:
  using value_type = LuaValue;
  using size_type = size_t;
  using iterator = LuaValue*;
  using const_iterator = const LuaValue*;
  static constexpr size_t kInline = 3;

  LuaValueList() = default;
  LuaValueList(std::initializer_list<LuaValue> values) { append_copies(values.begin(), values.size()); }
  // One value taken over: a braced list would copy it (a reference count
  // taken and dropped for a string).
  explicit LuaValueList(LuaValue&& value) { new (data_) LuaValue(std::move(value)); size_ = 1; }
  template <typename It>
  LuaValueList(It first, It last) {
    for (; first != last; ++first) push_back(*first);
  }
  explicit LuaValueList(const std::vector<LuaValue>& values) {
    append_copies(values.data(), values.size());
  }
  LuaValueList(const LuaValueList& other) { append_copies(other.data_, other.size_); }
  LuaValueList(LuaValueList&& other) noexcept { take(std::move(other)); }
  LuaValueList& operator=(const LuaValueList& other) {
    if (this != &other) {
      clear();
      append_copies(other.data_, other.size_);
    }
    return *this;
  }
  LuaValueList& operator=(LuaValueList&& other) noexcept {
    if (this != &other) {
      release();
      take(std::move(other));
    }
    return *this;
  }
  ~LuaValueList() { release(); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_; }
  LuaValue* data() { return data_; }
  const LuaValue* data() const { return data_; }
  LuaValue& operator[](size_t i) { return data_[i]; }
  const LuaValue& operator[](size_t i) const { return data_[i]; }
  LuaValue& front() { return data_[0]; }
  const LuaValue& front() const { return data_[0]; }
  LuaValue& back() { return data_[size_ - 1]; }
  const LuaValue& back() const { return data_[size_ - 1]; }
  iterator begin() { return data_; }
  iterator end() { return data_ + size_; }
  const_iterator begin() const { return data_; }
  const_iterator end() const { return data_ + size_; }

  void reserve(size_t n) {
    if (n > capacity_) grow_to(n);
  }
  void clear() {
    std::destroy(data_, data_ + size_);
    size_ = 0;
  }
  void push_back(const LuaValue& v) { emplace_back(v); }
  void push_back(LuaValue&& v) { emplace_back(std::move(v)); }
  template <typename... A>
  LuaValue& emplace_back(A&&... a) {
    if (size_ == capacity_) {
      // The argument may live in this list: build it before moving storage.
      LuaValue v(std::forward<A>(a)...);
      grow_to(capacity_ * 2);
      return *new (data_ + size_++) LuaValue(std::move(v));
    }
    return *new (data_ + size_++) LuaValue(std::forward<A>(a)...);
  }
  void pop_back() { std::destroy_at(data_ + --size_); }
  void resize(size_t n) {
    if (n < size_) {
      std::destroy(data_ + n, data_ + size_);
      size_ = n;
      return;
    }
    reserve(n);
    while (size_ < n) new (data_ + size_++) LuaValue();
  }
  iterator insert(const_iterator pos, LuaValue v) {
    size_t at = static_cast<size_t>(pos - data_);
    emplace_back(std::move(v));
    std::rotate(data_ + at, data_ + size_ - 1, data_ + size_);
    return data_ + at;
  }
  iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    size_t at = static_cast<size_t>(first - data_);
    size_t n = static_cast<size_t>(last - first);
    std::move(data_ + at + n, data_ + size_, data_ + at);
    std::destroy(data_ + size_ - n, data_ + size_);
    size_ -= n;
    return data_ + at;
  }

 private:
  bool is_inline() const { return data_ == inline_data(); }
  LuaValue* inline_data() { return reinterpret_cast<LuaValue*>(inline_); }
  const LuaValue* inline_data() const { return reinterpret_cast<const LuaValue*>(inline_); }

  void append_copies(const LuaValue* src, size_t n) {
    reserve(size_ + n);
    std::uninitialized_copy_n(src, n, data_ + size_);
    size_ += n;
  }
  void grow_to(size_t n) {
    auto* fresh = static_cast<LuaValue*>(::operator new(n * sizeof(LuaValue)));
    std::uninitialized_move_n(data_, size_, fresh);
    std::destroy(data_, data_ + size_);
    if (!is_inline()) ::operator delete(data_);
    data_ = fresh;
    capacity_ = n;
  }
  void release() {
    std::destroy(data_, data_ + size_);
    if (!is_inline()) ::operator delete(data_);
    data_ = inline_data();
    size_ = 0;
    capacity_ = kInline;
  }
  void take(LuaValueList&& other) {
    if (other.is_inline()) {
      data_ = inline_data();
      capacity_ = kInline;
      std::uninitialized_move_n(other.data_, other.size_, data_);
      size_ = other.size_;
      other.clear();
    } else {
      data_ = other.data_;
      size_ = other.size_;
      capacity_ = other.capacity_;
      other.data_ = other.inline_data();
      other.size_ = 0;
      other.capacity_ = kInline;
    }
  }

  alignas(LuaValue) unsigned char inline_[kInline * sizeof(LuaValue)];
  LuaValue* data_ = inline_data();
  size_t size_ = 0;
  size_t capacity_ = kInline;
};

}  // namespace tarvo2::core::challenge::lua
