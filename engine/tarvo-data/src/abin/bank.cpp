#include "engine/tarvo-data/src/abin/bank.hpp"

#include <bit>
#include <utility>

#include <fmt/format.h>

namespace tarvo::data::abin {

using tarvo2::base::Err;
using tarvo2::base::Ok;
using tarvo2::base::Result;

namespace {

constexpr std::uint64_t kHeaderSize = 48;

// The clip or pose table of `count` words at base + table_offset.
AbinResult<std::vector<ClipBlock>> read_clip_table(const AbinReader& record, std::uint64_t base,
                                                   std::uint64_t table_offset, std::uint64_t count,
                                                   bool channel_words) {
  const std::uint64_t table = base + table_offset;  // base lies inside the record
  TARVO2_TRY(read_bytes(record, table, count * 4));
  std::vector<ClipBlock> blocks;
  blocks.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    ClipBlock block;
    block.index = static_cast<std::uint32_t>(i);
    block.table_word_offset = table + 4 * i;
    block.table_word = TARVO2_TRY(read_u32(record, block.table_word_offset));
    block.top_byte = static_cast<std::uint8_t>(block.table_word >> 24);
    const std::uint32_t offset = block.table_word & 0xFFFFFF;
    if (offset != 0) {
      const AbinRange header = TARVO2_TRY(resolve_relative(record, base, offset, 16));
      block.header_offset = header.start;
      block.header_words = TARVO2_TRY(read_words4(record, header.start));
      block.data_block1 = TARVO2_TRY(resolve_relative(record, header.start, block.header_words[2],
                                                      block.header_words[0] >> 12));
      block.data_block2 = TARVO2_TRY(
          resolve_relative(record, header.start, block.header_words[3], block.header_words[1]));
      block.channel_count = ((block.header_words[0] >> 6) & 0x3F) + 1;
      block.presence = ClipPresence::kPresent;
      if (channel_words) {
        const std::uint64_t words = header.start + 16;
        TARVO2_TRY(read_bytes(record, words, std::uint64_t{block.channel_count} * 4));
        block.channel_words = AbinRange{words, words + std::uint64_t{block.channel_count} * 4};
        block.presence = ClipPresence::kPresentWithChannels;
      }
    }
    blocks.push_back(block);
  }
  return blocks;
}

AbinResult<BankClip> read_clip(const AbinReader& record, std::uint64_t payload) {
  TARVO2_TRY(read_bytes(record, payload, 56));
  BankClip clip;
  clip.vector1 = TARVO2_TRY(read_words4(record, payload));
  clip.vector2 = TARVO2_TRY(read_words4(record, payload + 16));
  clip.timing1 = TARVO2_TRY(read_f32(record, payload + 32));
  clip.frame_count = TARVO2_TRY(read_f32(record, payload + 36));
  clip.timing2 = TARVO2_TRY(read_f32(record, payload + 40));
  clip.attribute_offset = TARVO2_TRY(read_u32(record, payload + 44));
  clip.attribute_position =
      TARVO2_TRY(resolve_relative(record, payload, clip.attribute_offset, 0)).start;
  clip.packed_word = TARVO2_TRY(read_u32(record, payload + 52));
  clip.blocks = TARVO2_TRY(
      read_clip_table(record, payload, 56, clip.entry_count(), clip.has_channel_words()));
  return clip;
}

AbinResult<BankPose> read_pose(const AbinReader& record, std::uint64_t payload) {
  const std::uint32_t count = TARVO2_TRY(read_u32(record, payload));
  BankPose pose;
  pose.blocks = TARVO2_TRY(read_clip_table(record, payload, 4, count, false));
  return pose;
}

AbinResult<BankHierarchy> read_hierarchy(const AbinReader& record, std::uint64_t payload) {
  BankHierarchy h;
  h.payload_offset = payload;
  h.bone_count = TARVO2_TRY(read_u16(record, payload));
  const std::uint64_t b = h.bone_count;
  const std::uint64_t p = TARVO2_TRY(read_u32(record, payload + 4));
  const std::uint64_t bones = payload + 8;
  const std::uint64_t parts = bones + 8 * b;
  const std::uint64_t names = parts + 36 * p;  // p < 2^32: no overflow
  TARVO2_TRY(read_bytes(record, bones, 8 * b));
  TARVO2_TRY(read_bytes(record, parts, 36 * p));
  TARVO2_TRY(read_bytes(record, names, 20 * b));
  h.parents.reserve(b);
  h.mirrors.reserve(b);
  h.bone_names.reserve(b);
  for (std::uint64_t i = 0; i < b; ++i) {
    const auto parent = static_cast<std::int32_t>(TARVO2_TRY(read_u32(record, bones + 4 * i)));
    const auto mirror =
        static_cast<std::int32_t>(TARVO2_TRY(read_u32(record, bones + 4 * b + 4 * i)));
    if (parent < -1 || parent >= static_cast<std::int64_t>(i) || mirror < -1 ||
        mirror >= static_cast<std::int64_t>(b)) {
      return Err(abin_error_at(bones + 4 * i, "invalid parent or mirror index"));
    }
    h.parents.push_back(parent);
    h.mirrors.push_back(mirror);
    h.bone_names.push_back(TARVO2_TRY(read_name(record, names + 20 * i, 5)));
  }
  h.parts.reserve(static_cast<std::size_t>(p));
  for (std::uint64_t j = 0; j < p; ++j) {
    const std::uint64_t at = parts + 36 * j;
    BankHierarchyPart part;
    part.channel_count = TARVO2_TRY(read_u32(record, at + 24));
    part.first_bone = static_cast<std::int32_t>(TARVO2_TRY(read_u32(record, at + 28)));
    if (part.first_bone < 0 || static_cast<std::int64_t>(part.first_bone) + part.channel_count >
                                   static_cast<std::int64_t>(b)) {
      return Err(abin_error_at(at, "part extends outside skeleton output"));
    }
    part.name = TARVO2_TRY(read_name(record, at, 6));
    part.value_a = TARVO2_TRY(read_u16(record, at + 32));
    part.value_b = TARVO2_TRY(read_u16(record, at + 34));
    h.parts.push_back(std::move(part));
  }
  h.flag = TARVO2_TRY(read_u16(record, payload + 2)) != 0;
  return h;
}

AbinResult<BankPhysicsSkeleton> read_physics_skeleton(const AbinReader& record,
                                                      std::uint64_t payload) {
  BankPhysicsSkeleton skeleton;
  skeleton.bone_count = TARVO2_TRY(read_u32(record, payload));
  const std::uint64_t size = std::uint64_t{skeleton.bone_count} * 112;
  TARVO2_TRY(read_bytes(record, payload + 16, size));
  skeleton.extent = AbinRange{payload + 16, payload + 16 + size};
  return skeleton;
}

}  // namespace

const BankRecord* AnimationBank::record_at(std::uint64_t offset) const {
  const auto it = record_at_offset.find(offset);
  return it == record_at_offset.end() ? nullptr : &records[it->second];
}

AbinResult<AnimationBank> read_abin_bank_wrapper(std::vector<std::uint8_t> bytes) {
  return read_abin_bank_wrapper(
      std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
}

AbinResult<AnimationBank> read_abin_bank_wrapper(SharedBytes bytes) {
  AnimationBank bank;
  bank.bytes = std::move(bytes);
  bank.file_length = bank.bytes->size();
  const AbinReader file = bank.reader();
  const std::uint64_t wrapper = TARVO2_TRY(read_u32(file, 0));
  const std::uint32_t type = TARVO2_TRY(read_u32(file, 4));
  if (type != 1 || wrapper < kHeaderSize || wrapper > bank.file_length) {
    return Err(abin_error_at(0, "invalid type1 bank wrapper"));
  }
  bank.wrapper_size = wrapper;
  for (std::uint64_t m = kHeaderSize; m < wrapper;) {
    const std::uint64_t size = TARVO2_TRY(read_u32(file, m));
    if (size < kHeaderSize || size % 16 != 0 || size > wrapper - m) {
      return Err(abin_error_at(m, "invalid record size/alignment"));
    }
    const AbinReader record = TARVO2_TRY(record_range(file, m, m + size));
    BankRecord rec;
    rec.offset = m;
    rec.size = size;
    rec.payload_offset = m + kHeaderSize;
    rec.name = TARVO2_TRY(read_name(record, m + 16, 6));
    for (std::uint64_t w = 0; w < 6; ++w)
      rec.name_words[w] = TARVO2_TRY(read_u32(record, m + 16 + 4 * w));
    rec.kind = TARVO2_TRY(read_u32(record, m + 4));
    rec.codec = TARVO2_TRY(read_u32(record, m + 8));
    rec.header_word2 = TARVO2_TRY(read_u32(record, m + 12));
    switch (rec.kind) {
      case kRecordClip:
        rec.payload = TARVO2_TRY(read_clip(record, rec.payload_offset));
        break;
      case kRecordPose:
        rec.payload = TARVO2_TRY(read_pose(record, rec.payload_offset));
        break;
      case kRecordHierarchy:
        rec.payload = TARVO2_TRY(read_hierarchy(record, rec.payload_offset));
        break;
      case kRecordPhysicsSkeleton:
        rec.payload = TARVO2_TRY(read_physics_skeleton(record, rec.payload_offset));
        break;
      default:
        break;
    }
    const std::size_t index = bank.records.size();
    bank.record_at_offset[m] = index;
    if (rec.kind == kRecordClip) {
      bank.clips.insert_or_assign(rec.name, index);
      bank.animations.insert_or_assign(rec.name, index);
    } else if (rec.kind == kRecordPose) {
      bank.poses.insert_or_assign(rec.name, index);
    } else if (rec.kind >= 6 && rec.kind <= 11) {
      bank.animations.insert_or_assign(rec.name, index);
    } else if (rec.kind == kRecordHierarchy) {
      bank.hierarchy_index = index;
    }
    bank.records.push_back(std::move(rec));
    m += size;
  }
  return bank;
}

AbinResult<AnimationBank> load_abin_bank(std::string_view path) {
  auto bytes = read_engine_asset_shared(path);
  if (!bytes) return Err(abin_error_at(0, fmt::format("{}: {}", path, bytes.error().message())));
  return read_abin_bank_wrapper(std::move(bytes).value());
}

std::span<const std::uint8_t> bank_bytes(const AnimationBank& bank) {
  return *bank.bytes;
}

const BankHierarchy* bank_hierarchy(const AnimationBank& bank) {
  if (!bank.hierarchy_index) return nullptr;
  return bank.records[*bank.hierarchy_index].hierarchy();
}

Result<void, AbinError> check_bank_hierarchy_parts(const AnimationBank& bank) {
  const BankHierarchy* hierarchy = bank_hierarchy(bank);
  if (!hierarchy) return Err(abin_error_at(0, "missing hierarchy"));
  for (const BankRecord& record : bank.records) {
    const std::vector<ClipBlock>* blocks = nullptr;
    if (const BankClip* clip = record.clip()) blocks = &clip->blocks;
    if (const BankPose* pose = record.pose()) blocks = &pose->blocks;
    if (!blocks) continue;
    if (blocks->size() != hierarchy->parts.size()) {
      return Err(abin_error_at(record.offset, "part table differs from full hierarchy"));
    }
    for (std::size_t j = 0; j < blocks->size(); ++j) {
      const ClipBlock& block = (*blocks)[j];
      if (block.presence == ClipPresence::kAbsent) continue;
      if (block.channel_count != hierarchy->parts[j].channel_count) {
        return Err(abin_error_at(block.header_offset, "part channel count differs from hierarchy"));
      }
    }
  }
  return Ok{};
}

}  // namespace tarvo::data::abin
