#pragma once

// The upvalue cells still open over stack slots, kept in slot order.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "lib/tarvo2-core/src/challenge/lua/lua_value.hpp"

namespace tarvo2::core::challenge::lua {

// The open upvalue cells by stack slot, in slot order. A sorted vector:
// cells are opened and closed nearly always at the high end (the innermost
// frame's registers), where that costs no allocation once the vector has
// grown. Offers the few map operations its users need.
class LuaOpenUpvalues {
 public:
  using value_type = std::pair<uint64_t, LuaHandle>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::vector<value_type>::const_reverse_iterator rbegin() const { return entries_.rbegin(); }
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }

  // The first entry whose slot is not below `slot`.
  iterator lower_bound(uint64_t slot) {
    // Most searches are for the innermost frame's slots, at the end.
    if (entries_.empty() || entries_.back().first < slot) return entries_.end();
    return std::lower_bound(entries_.begin(), entries_.end(), slot,
                            [](const value_type& e, uint64_t s) { return e.first < s; });
  }
  iterator find(uint64_t slot) {
    auto it = lower_bound(slot);
    return it != entries_.end() && it->first == slot ? it : entries_.end();
  }
  // Adds the entry unless the slot has one; like a map's emplace.
  std::pair<iterator, bool> emplace(uint64_t slot, LuaHandle cell) {
    auto it = lower_bound(slot);
    if (it != entries_.end() && it->first == slot) return {it, false};
    return {entries_.insert(it, value_type{slot, cell}), true};
  }
  iterator erase(iterator it) { return entries_.erase(it); }
  iterator erase(iterator first, iterator last) { return entries_.erase(first, last); }
  void clear() { entries_.clear(); }

 private:
  std::vector<value_type> entries_;
};

}  // namespace tarvo2::core::challenge::lua
