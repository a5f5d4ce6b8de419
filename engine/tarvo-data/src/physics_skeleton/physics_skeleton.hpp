#pragma once

// The physics skeleton the sequel mode builds its animated skeleton from:
// normally from the stock document "private/stock/physics-skeletons.json",
// and, when the asset root is the linked sequel data, converted directly from
// the physics-skeleton records of the linked "OnBoard.abin". Either source
// must belong to the animation data the game loaded (its digest), and the
// chosen skeleton's bones must be named uniquely with finite pose words.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/tarvo-data/src/physics_skeleton/physics_skeleton_document.hpp"
#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo::data::physics_skeleton {

// `document_path` is the document's path under the asset root;
// `animation_identity` the SHA-256 text of the loaded on-board bank.
tarvo2::base::Result<PhysicsSkeleton, std::string> load_stock_onboard_bank(
    std::string_view document_path, std::string_view animation_identity,
    std::string_view required_name);

tarvo2::base::Result<File, std::string> convert_physics_skeleton_bank(
    std::span<const std::uint8_t> bank, std::string_view animation_identity);

// Packed names with this reader's own messages.
tarvo2::base::Result<std::string, std::string> decode_bank_name(std::span<const std::uint8_t> bank,
                                                                std::uint64_t offset,
                                                                std::uint64_t word_count);

std::array<float, 3> bone_words_8_to_10(const PhysicsBone& bone);
std::array<float, 4> bone_words_12_to_15(const PhysicsBone& bone);
std::array<float, 3> bone_words_16_to_18(const PhysicsBone& bone);

}  // namespace tarvo::data::physics_skeleton
