#include "lib/tarvo2-formats/src/vuvavo/vuvavo_database.hpp"

#include "lib/tarvo2-base/src/byte_reader.hpp"

namespace tarvo2::formats::vuvavo {

namespace {

using K = VuvavoErrorKind;

VuvavoResult<std::uint32_t> read_word(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 4) return vuvavo_err(K::kTruncated, offset, 4);
  return base::load_u32_be(bytes, offset);
}

}  // namespace

VuvavoResult<VuvavoRecordHeader> read_vuvavo_record_header(std::span<const std::uint8_t> bytes,
                                                           std::size_t offset) {
  VuvavoRecordHeader header;
  header.size = TARVO2_TRY(read_word(bytes, offset));
  header.kind = TARVO2_TRY(read_word(bytes, offset + 4));
  header.compression_word = TARVO2_TRY(read_word(bytes, offset + 8));
  header.fourth_word = TARVO2_TRY(read_word(bytes, offset + 12));
  header.name = TARVO2_TRY(read_fast_string36(bytes, offset + 16));
  return header;
}

VuvavoResult<VuvavoHierarchy> parse_vuvavo_hierarchy(std::span<const std::uint8_t> payload) {
  if (payload.size() < 2) return vuvavo_err(K::kTruncated, 0, 2);
  if (payload.size() < 4) return vuvavo_err(K::kTruncated, 2, 2);
  if (payload.size() < 8) return vuvavo_err(K::kTruncated, 4, 4);
  const std::uint64_t bones = base::load_u16_be(payload, 0);
  const std::uint16_t trajectory = base::load_u16_be(payload, 2);
  const std::uint64_t parts = base::load_u32_be(payload, 4);
  const std::uint64_t needed = 8 + 8 * bones + 36 * parts + 20 * bones;
  if (needed > payload.size()) {
    return vuvavo_err(K::kHierarchyOutsideRecord, needed, payload.size());
  }
  VuvavoHierarchy out;
  out.trajectory = trajectory != 0;
  const auto n = static_cast<std::size_t>(bones);
  out.parents.reserve(n);
  out.second_table.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.parents.push_back(base::load_u32_be(payload, 8 + 4 * i));
  for (std::size_t i = 0; i < n; ++i) {
    out.second_table.push_back(base::load_u32_be(payload, 8 + 4 * n + 4 * i));
  }
  const std::size_t parts_at = 8 + 8 * n;
  out.parts.reserve(static_cast<std::size_t>(parts));
  for (std::size_t p = 0; p < parts; ++p) {
    const std::size_t at = parts_at + 36 * p;
    VuvavoHierarchyPart part;
    part.name_words = TARVO2_TRY(read_fast_string36(payload, at));
    part.name = TARVO2_TRY(decode_fast_string36(part.name_words));
    part.bones = base::load_u32_be(payload, at + 24);
    part.first_bone = base::load_u32_be(payload, at + 28);
    part.animated = base::load_u16_be(payload, at + 32) != 0;
    part.name_index = base::load_u16_be(payload, at + 34);
    out.parts.push_back(std::move(part));
  }
  const std::size_t names_at = parts_at + 36 * static_cast<std::size_t>(parts);
  out.bone_names.reserve(n);
  out.bone_name_words.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const FastString30 words = TARVO2_TRY(read_fast_string30(payload, names_at + 20 * i));
    out.bone_names.push_back(TARVO2_TRY(decode_fast_string30(words)));
    out.bone_name_words.push_back(words);
  }
  return out;
}

VuvavoResult<VuvavoDatabase> parse_vuvavo_database(std::span<const std::uint8_t> bytes) {
  const VuvavoRecordHeader file = TARVO2_TRY(read_vuvavo_record_header(bytes, 0));
  if (file.kind != 1) return vuvavo_err(K::kUnexpectedFileHeaderType, file.kind);
  const std::size_t declared = file.size;
  if (bytes.size() < declared) return vuvavo_err(K::kFileSizeMismatch, declared, bytes.size());
  for (std::size_t i = declared; i < bytes.size(); ++i) {
    if (bytes[i] != 0x00 && bytes[i] != 0xCD) {
      return vuvavo_err(K::kNonzeroTrailingBytes, declared, bytes.size());
    }
  }

  VuvavoDatabase db;
  db.name = file.name;
  db.declared_size = file.size;
  db.header_type = file.kind;
  db.header_word2 = file.compression_word;
  db.header_word3 = file.fourth_word;
  bool have_hierarchy = false;

  std::size_t offset = 48;
  while (declared > 48 && offset < declared) {
    const std::uint32_t size_word = TARVO2_TRY(read_word(bytes, offset));
    if (size_word == 0) break;
    const VuvavoRecordHeader header = TARVO2_TRY(read_vuvavo_record_header(bytes, offset));
    if (header.size < 40 || header.size % 16 != 0) {
      return vuvavo_err(K::kInvalidRecordSize, offset, header.size);
    }
    const std::size_t end = offset + header.size;
    if (end > declared) return vuvavo_err(K::kRecordOutsideFile, offset, end, declared);
    const std::size_t payload_start = (offset + 40 + 15) / 16 * 16;
    const auto payload = bytes.subspan(payload_start, end - payload_start);

    switch (header.kind) {
      case kClipRecord:
        db.clips.push_back(TARVO2_TRY(parse_vuvavo_clip(payload, offset, header)));
        break;
      case kPoseRecord:
        db.poses.push_back(TARVO2_TRY(parse_vuvavo_pose(payload, offset, header.compression_word)));
        break;
      case kHierarchyRecord: {
        VuvavoHierarchy hierarchy = TARVO2_TRY(parse_vuvavo_hierarchy(payload));
        if (have_hierarchy) return vuvavo_err(K::kDuplicateHierarchy);
        db.hierarchy = std::move(hierarchy);
        have_hierarchy = true;
        break;
      }
      case kVectorSetRecord:
        db.vector_sets.push_back(TARVO2_TRY(parse_vuvavo_vector_set(payload, offset, header)));
        break;
      case kBlendSpaceRecord:
      case kPhaseBlendRecord:
      case kSelectorRecord:
      case kSequenceRecord:
      case kNamePairsRecord:
        db.controllers.push_back(TARVO2_TRY(parse_vuvavo_controller(payload, offset, header)));
        break;
      default:
        break;
    }
    db.records.push_back(VuvavoRecord{offset, payload_start, end, header});
    offset = end;
  }
  if (!have_hierarchy) return vuvavo_err(K::kMissingHierarchy);
  for (const VuvavoPose& pose : db.poses) {
    TARVO2_TRY(check_pose_against_hierarchy(pose.parts, db.hierarchy.parts));
  }
  return db;
}

}  // namespace tarvo2::formats::vuvavo
