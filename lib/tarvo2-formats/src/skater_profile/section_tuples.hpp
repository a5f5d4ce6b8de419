#pragma once

// Typed values taken from and put into a section's tuples, in order. A list
// that ends early leaves the remaining fields as they were (their defaults).

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/skater_profile/profile_save_error.hpp"
#include "lib/tarvo2-formats/src/skater_profile/save_blocks.hpp"

namespace tarvo2::formats::skater_profile {

class TupleReader {
 public:
  explicit TupleReader(std::span<const Bytes> tuples) : tuples_(tuples) {}

  // A four-byte value: only its first four bytes count; fewer is an error.
  base::Result<void, ProfileSaveError> u32(std::uint32_t& out);
  base::Result<void, ProfileSaveError> f32(float& out);
  // A flag is true when its first byte is nonzero; an empty tuple keeps it.
  base::Result<void, ProfileSaveError> flag(bool& out);
  // The field zeroed, then the tuple's first bytes, at most `max`.
  template <std::size_t N>
  base::Result<void, ProfileSaveError> text(std::array<std::uint8_t, N>& out, std::size_t max) {
    if (const Bytes* t = take()) {
      out.fill(0);
      std::copy_n(t->begin(), std::min({t->size(), max, N}), out.begin());
    }
    return base::Ok{};
  }

 private:
  const Bytes* take() { return next_ < tuples_.size() ? &tuples_[next_++] : nullptr; }
  std::span<const Bytes> tuples_;
  std::size_t next_ = 0;
};

class TupleWriter {
 public:
  base::Result<void, ProfileSaveError> u32(std::uint32_t value);
  base::Result<void, ProfileSaveError> f32(float value) { return u32(std::bit_cast<std::uint32_t>(value)); }
  base::Result<void, ProfileSaveError> flag(bool value);
  template <std::size_t N>
  base::Result<void, ProfileSaveError> text(const std::array<std::uint8_t, N>& field, std::size_t) {
    tuples_.emplace_back(field.begin(), field.end());
    return base::Ok{};
  }
  std::vector<Bytes>& tuples() { return tuples_; }

 private:
  std::vector<Bytes> tuples_;
};

}  // namespace tarvo2::formats::skater_profile
