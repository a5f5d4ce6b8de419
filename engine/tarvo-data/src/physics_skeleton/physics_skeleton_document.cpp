#include "engine/tarvo-data/src/physics_skeleton/physics_skeleton_document.hpp"

#include "engine/tarvo-data/src/json/json_document.hpp"

namespace tarvo::data::physics_skeleton {

using tarvo2::base::Ok;
using namespace json;

namespace {

constexpr std::array<RecordMember, 3> kFileMembers{{
    {"version", true},
    {"source_sha256", true},
    {"skeletons", true},
}};
constexpr std::array<RecordMember, 3> kSkeletonMembers{{
    {"name", true},
    {"source_offset", true},
    {"bones", true},
}};
constexpr std::array<RecordMember, 3> kBoneMembers{{
    {"name", true},
    {"source_offset", true},
    {"words", true},
}};

JsonResult<PhysicsBone> read_bone(const JsonDocument& doc, const JsonValue& value) {
  PhysicsBone out;
  const ReadMember read_member = [&](std::size_t member, const JsonValue& v) -> JsonResult<void> {
    if (member == 0) {
      out.name = TARVO2_TRY(read_string(doc, v));
    } else if (member == 1) {
      out.source_offset = TARVO2_TRY(read_u64(doc, v));
    } else {
      TARVO2_TRY(check_fixed_array(doc, v, kPhysicsBoneWords));
      for (std::size_t i = 0; i < kPhysicsBoneWords; ++i) {
        out.words[i] = TARVO2_TRY(read_u32(doc, v.items[i]));
      }
    }
    return Ok{};
  };
  TARVO2_TRY(
      read_record(doc, value, {"PhysicsBone", kBoneMembers, UnknownMembers::kReject}, read_member));
  return out;
}

JsonResult<PhysicsSkeleton> read_skeleton(const JsonDocument& doc, const JsonValue& value) {
  PhysicsSkeleton out;
  const ReadMember read_member = [&](std::size_t member, const JsonValue& v) -> JsonResult<void> {
    if (member == 0) {
      out.name = TARVO2_TRY(read_string(doc, v));
    } else if (member == 1) {
      out.source_offset = TARVO2_TRY(read_u64(doc, v));
    } else {
      out.bones = TARVO2_TRY(read_sequence<PhysicsBone>(doc, v, read_bone));
    }
    return Ok{};
  };
  TARVO2_TRY(read_record(doc, value, {"PhysicsSkeleton", kSkeletonMembers, UnknownMembers::kReject},
                         read_member));
  return out;
}

}  // namespace

tarvo2::base::Result<File, std::string> parse_physics_skeletons(std::string_view text) {
  const JsonDocument doc = TARVO2_TRY(JsonDocument::parse(text));
  File out;
  const ReadMember read_member = [&](std::size_t member, const JsonValue& v) -> JsonResult<void> {
    if (member == 0) {
      out.version = TARVO2_TRY(read_u32(doc, v));
    } else if (member == 1) {
      out.source_sha256 = TARVO2_TRY(read_string(doc, v));
    } else {
      out.skeletons = TARVO2_TRY(read_sequence<PhysicsSkeleton>(doc, v, read_skeleton));
    }
    return Ok{};
  };
  TARVO2_TRY(
      read_record(doc, doc.root(), {"File", kFileMembers, UnknownMembers::kReject}, read_member));
  return out;
}

}  // namespace tarvo::data::physics_skeleton
