#pragma once

// Animation bank files (.abin): a 48-byte wrapper header (size, type 1) and a
// chain of self-sized, 16-byte aligned records, each with a 48-byte header
// (size, kind, codec tag, a second word, a six-word packed name) and a
// payload by kind: clips, poses, the skeleton hierarchy, physics skeletons,
// tree nodes and kinds the bank keeps unread. The bank shares the file's
// bytes with every reader of its payloads; clip data is referenced by offset,
// never copied.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/tarvo-data/src/abin/reader.hpp"
#include "engine/tarvo-data/src/linked_assets.hpp"

namespace tarvo::data::abin {

inline constexpr std::uint32_t kRecordClip = 2;
inline constexpr std::uint32_t kRecordPose = 3;
inline constexpr std::uint32_t kRecordHierarchy = 4;
inline constexpr std::uint32_t kRecordPhysicsSkeleton = 5;
inline constexpr std::uint32_t kRecordBlendSpace = 6;
inline constexpr std::uint32_t kRecordPhaseBlend = 7;
inline constexpr std::uint32_t kRecordSelector = 8;
inline constexpr std::uint32_t kRecordSelectionSpace = 11;

inline constexpr std::uint32_t kCodecRaw = 17490;
inline constexpr std::uint32_t kCodecVbr = 5390934;

enum class ClipPresence { kAbsent, kPresent, kPresentWithChannels };

// One entry of a clip or pose table.
struct ClipBlock {
  ClipPresence presence = ClipPresence::kAbsent;
  AbinRange channel_words;  // empty unless kPresentWithChannels
  std::uint64_t header_offset = 0;
  AbinRange data_block1;
  AbinRange data_block2;
  std::array<std::uint32_t, 4> header_words{};
  std::uint32_t channel_count = 0;
  std::uint32_t index = 0;
  std::uint64_t table_word_offset = 0;
  std::uint32_t table_word = 0;
  std::uint8_t top_byte = 0;
};

struct BankClip {
  std::array<std::uint32_t, 4> vector1{};
  std::array<std::uint32_t, 4> vector2{};
  float timing1 = 0;
  float frame_count = 0;
  float timing2 = 0;
  std::uint32_t attribute_offset = 0;    // relative to the payload start
  std::uint64_t attribute_position = 0;  // absolute
  std::uint32_t packed_word = 0;
  std::vector<ClipBlock> blocks;

  std::uint32_t attribute_count() const { return packed_word & 0xFF; }
  std::uint32_t entry_count() const { return (packed_word >> 8) & 0x1F; }
  bool has_channel_words() const { return (packed_word >> 29) & 1; }
};

struct BankPose {
  std::vector<ClipBlock> blocks;
};

struct BankHierarchyPart {
  std::string name;
  std::uint32_t channel_count = 0;
  std::int32_t first_bone = 0;
  std::uint16_t value_a = 0;
  std::uint16_t value_b = 0;
  bool operator==(const BankHierarchyPart&) const = default;
};

struct BankHierarchy {
  std::uint16_t bone_count = 0;
  bool flag = false;
  std::vector<std::int32_t> parents;
  std::vector<std::int32_t> mirrors;
  std::vector<BankHierarchyPart> parts;
  std::vector<std::string> bone_names;
  std::uint64_t payload_offset = 0;

  // Equal in every value that describes the skeleton (not where it lies).
  bool same_skeleton(const BankHierarchy& other) const {
    return bone_count == other.bone_count && flag == other.flag && parents == other.parents &&
           mirrors == other.mirrors && parts == other.parts && bone_names == other.bone_names;
  }
};

struct BankPhysicsSkeleton {
  AbinRange extent;  // the bone records
  std::uint32_t bone_count = 0;
};

struct BankRecord {
  std::string name;
  std::array<std::uint32_t, 6> name_words{};
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t payload_offset = 0;
  std::uint32_t kind = 0;
  std::uint32_t codec = 0;
  std::uint32_t header_word2 = 0;
  std::variant<std::monostate, BankClip, BankPose, BankHierarchy, BankPhysicsSkeleton> payload;

  const BankClip* clip() const { return std::get_if<BankClip>(&payload); }
  const BankPose* pose() const { return std::get_if<BankPose>(&payload); }
  const BankHierarchy* hierarchy() const { return std::get_if<BankHierarchy>(&payload); }
};

struct AnimationBank {
  SharedBytes bytes;
  std::uint64_t wrapper_size = 0;
  std::uint64_t file_length = 0;
  std::vector<BankRecord> records;
  std::map<std::uint64_t, std::size_t> record_at_offset;
  // A later record of the same name replaces an earlier one.
  std::map<std::string, std::size_t, std::less<>> clips;
  std::map<std::string, std::size_t, std::less<>> poses;
  std::map<std::string, std::size_t, std::less<>> animations;  // clips and kinds 6 to 11
  std::optional<std::size_t> hierarchy_index;

  const BankRecord* record_at(std::uint64_t offset) const;
  // A reader over the whole file.
  AbinReader reader() const { return AbinReader(*bytes); }
};

AbinResult<AnimationBank> read_abin_bank_wrapper(std::vector<std::uint8_t> bytes);
AbinResult<AnimationBank> read_abin_bank_wrapper(SharedBytes bytes);
// A failed file read is "{path}: {reason}" at offset 0.
AbinResult<AnimationBank> load_abin_bank(std::string_view path);

std::span<const std::uint8_t> bank_bytes(const AnimationBank& bank);
const BankHierarchy* bank_hierarchy(const AnimationBank& bank);
// Every clip and pose has one table entry per hierarchy part, and every
// present entry the part's channel count.
tarvo2::base::Result<void, AbinError> check_bank_hierarchy_parts(const AnimationBank& bank);

}  // namespace tarvo::data::abin
