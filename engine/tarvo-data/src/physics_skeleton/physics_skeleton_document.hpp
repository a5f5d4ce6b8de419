#pragma once

// "private/stock/physics-skeletons.json": the physics skeletons of the stock
// on-board animation bank converted to text, with the digest of the bank they
// came from so that a loader can tell whether they still match it. Unlike the
// collections document every record here rejects members it does not list:
// the file is generated, and a foreign member means a different converter.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo::data::physics_skeleton {

inline constexpr std::size_t kPhysicsBoneWords = 28;  // one 112-byte bone record

struct PhysicsBone {
  std::string name;
  std::uint64_t source_offset = 0;
  std::array<std::uint32_t, kPhysicsBoneWords> words{};
  bool operator==(const PhysicsBone&) const = default;
};

struct PhysicsSkeleton {
  std::string name;
  std::uint64_t source_offset = 0;
  std::vector<PhysicsBone> bones;
  bool operator==(const PhysicsSkeleton&) const = default;
};

// The whole document.
struct File {
  std::uint32_t version = 0;
  std::string source_sha256;
  std::vector<PhysicsSkeleton> skeletons;
  bool operator==(const File&) const = default;
};

tarvo2::base::Result<File, std::string> parse_physics_skeletons(std::string_view text);

}  // namespace tarvo::data::physics_skeleton
