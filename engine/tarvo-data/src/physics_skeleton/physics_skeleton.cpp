#include "engine/tarvo-data/src/physics_skeleton/physics_skeleton.hpp"

#include <bit>
#include <cmath>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "engine/tarvo-data/src/fast_string.hpp"
#include "engine/tarvo-data/src/linked_assets.hpp"
#include "lib/tarvo2-base/src/byte_reader.hpp"

namespace tarvo::data::physics_skeleton {

using tarvo2::base::Err;
using tarvo2::base::Result;

namespace {

constexpr std::uint64_t kBoneSize = 112;

Result<std::uint32_t, std::string> word_at(std::span<const std::uint8_t> bank, std::uint64_t at) {
  if (at > bank.size() || bank.size() - at < 4) {
    return Err(fmt::format("Truncated animation bank at {:#x}", at));
  }
  return tarvo2::base::load_u32_be(bank, static_cast<std::size_t>(at));
}

// The folder `levels` components above the path, when there is one.
std::optional<std::string> ancestor(std::string_view path, std::size_t levels) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() < levels) return std::nullopt;
  std::string out = path.starts_with('/') ? "/" : "";
  for (std::size_t i = 0; i + levels < parts.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(parts[i]);
  }
  return out;
}

bool finite_word(std::uint32_t word) {
  return std::isfinite(std::bit_cast<float>(word));
}

}  // namespace

Result<std::string, std::string> decode_bank_name(std::span<const std::uint8_t> bank,
                                                  std::uint64_t offset, std::uint64_t word_count) {
  std::string name;
  for (std::uint64_t w = 0; w < word_count; ++w) {
    const std::uint32_t word = TARVO2_TRY(word_at(bank, offset + 4 * w));
    switch (decode_fast_string_word(word, name)) {
      case FastWordError::kNone:
        break;
      case FastWordError::kPadding:
        return Err(std::string("Invalid FastString padding"));
      case FastWordError::kDigit:
        return Err(std::string("Invalid FastString digit"));
    }
  }
  return name;
}

Result<File, std::string> convert_physics_skeleton_bank(std::span<const std::uint8_t> bank,
                                                        std::string_view animation_identity) {
  const std::uint64_t total = TARVO2_TRY(word_at(bank, 0));
  const std::uint32_t format = TARVO2_TRY(word_at(bank, 4));
  if (format != 1 || total > bank.size()) return Err(std::string("Invalid animation bank"));
  File file;
  file.version = 1;
  file.source_sha256 = std::string(animation_identity);
  for (std::uint64_t r = 48; r < total;) {
    const std::uint64_t size = TARVO2_TRY(word_at(bank, r));
    const std::uint32_t kind = TARVO2_TRY(word_at(bank, r + 4));
    if (size < 48 || size % 16 != 0 || size > total - r) {
      return Err(std::string("Invalid ABIN record"));
    }
    if (kind == 5) {
      const std::uint64_t count = TARVO2_TRY(word_at(bank, r + 48));
      // The bone table is bounded by the file, not by the record.
      if (r + 64 + kBoneSize * count > bank.size()) {
        return Err(std::string("Truncated physics skeleton record"));
      }
      PhysicsSkeleton skeleton;
      skeleton.source_offset = r;
      skeleton.bones.reserve(static_cast<std::size_t>(count));
      for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = r + 64 + kBoneSize * i;
        PhysicsBone bone;
        bone.source_offset = at;
        for (std::size_t w = 0; w < kPhysicsBoneWords; ++w) {
          bone.words[w] = TARVO2_TRY(word_at(bank, at + 4 * w));
        }
        bone.name = TARVO2_TRY(decode_bank_name(bank, at + 92, 5));
        skeleton.bones.push_back(std::move(bone));
      }
      skeleton.name = TARVO2_TRY(decode_bank_name(bank, r + 16, 6));
      file.skeletons.push_back(std::move(skeleton));
    }
    r += size;
  }
  if (file.skeletons.empty()) return Err(std::string("No physics skeletons in animation bank"));
  return file;
}

Result<PhysicsSkeleton, std::string> load_stock_onboard_bank(std::string_view document_path,
                                                             std::string_view animation_identity,
                                                             std::string_view required_name) {
  File file;
  const auto root = ancestor(document_path, 3);
  if (root && ends_with_linked_asset_root(*root)) {
    const std::string bank_path = join_asset_path(*root, "private/stock/data/anim/OnBoard.abin");
    auto bytes = read_engine_asset_shared(bank_path);
    if (!bytes) return Err(fmt::format("{}: {}", bank_path, bytes.error().message()));
    file = TARVO2_TRY(convert_physics_skeleton_bank(**bytes, animation_identity));
  } else {
    auto text = read_engine_asset_text(document_path);
    if (!text) return Err(fmt::format("{}: {}", document_path, text.error().message()));
    file = TARVO2_TRY(parse_physics_skeletons(*text));
  }
  if (file.version != 1 || file.source_sha256 != animation_identity) {
    return Err(std::string("Physics skeleton bank identity or format differs from animation data"));
  }
  std::set<std::string_view> names;
  for (const PhysicsSkeleton& skeleton : file.skeletons) {
    if (!names.insert(skeleton.name).second) {
      return Err(std::string("Converted physics skeleton has unresolved duplicate names"));
    }
  }
  const std::string wanted = canonicalise_fast_string(required_name);
  PhysicsSkeleton* found = nullptr;
  for (PhysicsSkeleton& skeleton : file.skeletons) {
    if (canonicalise_fast_string(skeleton.name) == wanted) {
      found = &skeleton;
      break;
    }
  }
  if (!found)
    return Err(fmt::format("Required stock physics skeleton {} is absent", required_name));
  if (found->bones.empty() || found->bones.size() > 255) {
    return Err(std::string("Invalid stock physical bone count"));
  }
  std::set<std::string_view> bone_names;
  for (const PhysicsBone& bone : found->bones) {
    bool valid = bone_names.insert(bone.name).second;
    for (std::size_t w : {8, 9, 10, 12, 13, 14, 15, 16, 17, 18}) {
      valid = valid && finite_word(bone.words[w]);
    }
    if (!valid) return Err(fmt::format("Invalid or repeated stock physics bone {}", bone.name));
  }
  return std::move(*found);
}

namespace {

template <std::size_t N>
std::array<float, N> floats_from(const PhysicsBone& bone, std::size_t first) {
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = std::bit_cast<float>(bone.words[first + i]);
  return out;
}

}  // namespace

std::array<float, 3> bone_words_8_to_10(const PhysicsBone& bone) {
  return floats_from<3>(bone, 8);
}
std::array<float, 4> bone_words_12_to_15(const PhysicsBone& bone) {
  return floats_from<4>(bone, 12);
}
std::array<float, 3> bone_words_16_to_18(const PhysicsBone& bone) {
  return floats_from<3>(bone, 16);
}

}  // namespace tarvo::data::physics_skeleton
