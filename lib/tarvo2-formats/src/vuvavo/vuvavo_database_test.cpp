#include "lib/tarvo2-formats/src/vuvavo/vuvavo_database.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <functional>

#include "lib/tarvo2-base/src/byte_reader.hpp"

#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/vuvavo_writer.hpp"

namespace tarvo2::formats::vuvavo {
namespace {

using K = VuvavoErrorKind;
using testing::Bytes;
using testing::store_be;

VuvavoError err(VuvavoResult<VuvavoDatabase> r) {
  EXPECT_FALSE(r.ok());
  return r.ok() ? VuvavoError{} : r.error();
}

Bytes with_hierarchy(testing::VuvavoFileWriter& w, std::uint32_t bones = 2) {
  w.add_record(kHierarchyRecord, "skel", testing::hierarchy_payload(testing::single_part_hierarchy(bones)));
  return w.bytes();
}

TEST(VuvavoDatabase, ReadsHeaderRecordsAndHierarchy) {
  testing::VuvavoFileWriter w("skater");
  testing::HierarchySpec spec;
  spec.parents = {0xFFFFFFFF, 0, 1};
  spec.second = {7, 8, 9};
  spec.parts = {{"upper", 2, 0, true, 4}, {"lower", 1, 2, false, 5}};
  spec.bone_names = {"Root", "spine_1", "trajectory"};
  spec.trajectory = true;
  w.add_record(kHierarchyRecord, "skel", testing::hierarchy_payload(spec));
  w.add_record(11, "other", Bytes(16, 0xAB));
  Bytes file = w.bytes();
  file.resize(file.size() + 5, 0xCD);  // fill after the declared size

  const auto db = parse_vuvavo_database(file);
  ASSERT_TRUE(db.ok()) << db.error().message();
  EXPECT_EQ(db->header_type, 1u);
  EXPECT_EQ(*decode_fast_string36(db->name), "skater");
  ASSERT_EQ(db->records.size(), 2u);
  EXPECT_EQ(db->records[0].offset, 48u);
  EXPECT_EQ(db->records[1].header.kind, 11u);
  EXPECT_EQ(db->records[1].payload_start, db->records[1].offset + 48);
  const VuvavoHierarchy& h = db->hierarchy;
  EXPECT_EQ(h.parents, (std::vector<std::uint32_t>{0xFFFFFFFF, 0, 1}));
  EXPECT_EQ(h.second_table, (std::vector<std::uint32_t>{7, 8, 9}));
  EXPECT_EQ(h.bone_names, (std::vector<std::string>{"root", "spine_1", "trajectory"}));
  ASSERT_EQ(h.parts.size(), 2u);
  EXPECT_EQ(h.parts[1].name, "lower");
  EXPECT_EQ(h.parts[1].first_bone, 2u);
  EXPECT_FALSE(h.parts[1].animated);
  EXPECT_EQ(h.parts[1].name_index, 5u);
  EXPECT_TRUE(h.trajectory);
}

TEST(VuvavoDatabase, ContainerFailures) {
  testing::VuvavoFileWriter empty;
  EXPECT_EQ(err(parse_vuvavo_database(empty.bytes())), vuvavo_error(K::kMissingHierarchy));

  testing::VuvavoFileWriter w;
  const Bytes good = with_hierarchy(w);
  const std::size_t size = good.size();
  struct Case {
    const char* name;
    std::function<void(Bytes&)> patch;
    VuvavoError expected;
  };
  const std::vector<Case> cases = {
      {"header type", [](Bytes& b) { store_be(b, 4, 2, 4); },
       vuvavo_error(K::kUnexpectedFileHeaderType, 2)},
      {"short file", [](Bytes& b) { b.pop_back(); }, vuvavo_error(K::kFileSizeMismatch, size, size - 1)},
      {"fill byte", [](Bytes& b) { b.push_back(0xCD); b.push_back(0x01); },
       vuvavo_error(K::kNonzeroTrailingBytes, size, size + 2)},
      {"size 56", [](Bytes& b) { store_be(b, 48, 56, 4); }, vuvavo_error(K::kInvalidRecordSize, 48, 56)},
      {"size 32", [](Bytes& b) { store_be(b, 48, 32, 4); }, vuvavo_error(K::kInvalidRecordSize, 48, 32)},
      {"past declared", [&](Bytes& b) { store_be(b, 48, size - 48 + 16, 4); },
       vuvavo_error(K::kRecordOutsideFile, 48, size + 16, size)},
      {"duplicate", [](Bytes& b) {
         const Bytes record(b.begin() + 48, b.end());
         b.insert(b.end(), record.begin(), record.end());
         store_be(b, 0, b.size(), 4);
       }, vuvavo_error(K::kDuplicateHierarchy)},
      {"tables", [](Bytes& b) { store_be(b, 96, 3, 2); },  // 3 bones in a payload for 2
       vuvavo_error(K::kHierarchyOutsideRecord, 8 + 24 + 36 + 60, 8 + 16 + 36 + 40 + 12)},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    c.patch(b);
    EXPECT_EQ(err(parse_vuvavo_database(b)), c.expected) << c.name;
  }
}

TEST(VuvavoDatabase, EmptyHierarchyAndUnparsedNames) {
  testing::VuvavoFileWriter w;
  w.add_record(kHierarchyRecord, "skel", testing::hierarchy_payload({}));
  w.add_record(kPoseRecord, "p", testing::pose_payload({}));
  Bytes file = w.bytes();
  // Non-canonical database and hierarchy names are kept, not unpacked.
  store_be(file, 16, 2085136u, 4);
  store_be(file, 48 + 16, 2085136u, 4);
  const auto db = parse_vuvavo_database(file);
  ASSERT_TRUE(db.ok()) << db.error().message();
  EXPECT_EQ(db->hierarchy.bone_count(), 0u);
  EXPECT_EQ(db->poses.size(), 1u);
  // The same words on a controller fail.
  const std::size_t at = w.add_record(kPhaseBlendRecord, "pb", testing::phase_blend_payload("speed", {}));
  file = w.bytes();
  store_be(file, at + 16, 2085136u, 4);
  EXPECT_EQ(err(parse_vuvavo_database(file)).kind, K::kNonCanonicalFastString);
}

testing::ClipSpec raw_clip_spec() {
  testing::ClipSpec clip;
  clip.frame_count = 1.0f;
  testing::PartSpec part;
  part.bones = 2;
  part.header = testing::raw_header(2, 0, 0, 0);
  clip.parts.push_back(part);
  return clip;
}

VuvavoResult<VuvavoDatabase> database_with_clip(const Bytes& payload,
                                                std::uint32_t word = kRawCompressionWord) {
  testing::VuvavoFileWriter w;
  w.add_record(kHierarchyRecord, "skel", testing::hierarchy_payload(testing::single_part_hierarchy(2)));
  w.add_record(kClipRecord, "clip", payload, word);
  return parse_vuvavo_database(w.bytes());
}

TEST(VuvavoClip, ReadsTimingPartsAndAttributes) {
  testing::ClipSpec spec = raw_clip_spec();
  spec.frames_per_second = 30.0f;
  spec.frame_count = 31.0f;
  spec.flags = 0x10;
  spec.parts[0].trailing = {1, 2, 3};
  spec.parts[0].table_byte = 9;
  const auto speed = testing::attribute("speed", 0, -1.0f, -1.0f, 2.5f);
  auto tag = testing::attribute("tag", 3, 0.25f, 0.5f);
  tag.value_name = "left";
  tag.value_word = 0x3F800000;
  auto odd = testing::attribute("odd", 7, 0, 1);
  odd.raw = {9, 8, 7};
  spec.attributes = {speed, tag, odd};
  const auto db = database_with_clip(testing::clip_payload(spec));
  ASSERT_TRUE(db.ok()) << db.error().message();
  ASSERT_EQ(db->clips.size(), 1u);
  const VuvavoClip& clip = db->clips[0];
  EXPECT_EQ(clip.name, "clip");
  EXPECT_EQ(std::bit_cast<std::uint32_t>(clip_duration(clip)), std::bit_cast<std::uint32_t>(1.0f));
  EXPECT_TRUE(clip_is_looping(clip));
  ASSERT_EQ(clip.parts.size(), 1u);
  EXPECT_EQ(clip.parts[0].name_index, 9u);
  EXPECT_EQ(clip_part_bone_count(clip.parts[0]), 2u);
  EXPECT_EQ(clip.parts[0].trailing, (Bytes{1, 2, 3}));
  EXPECT_TRUE(std::holds_alternative<RawCompressionHeader>(clip.parts[0].channels.compression));
  ASSERT_EQ(clip.attributes.size(), 3u);
  EXPECT_EQ(attribute_scalar(clip.attributes[0]), 2.5f);
  const auto name_value = read_name_value_attribute(clip.attributes[1]);
  ASSERT_TRUE(name_value.has_value());
  EXPECT_EQ(name_value->first, "left");
  EXPECT_EQ(name_value->second, 0x3F800000u);
  EXPECT_FALSE(attribute_scalar(clip.attributes[1]).has_value());
  EXPECT_EQ(clip.attributes[2].kind, 7u);
  EXPECT_EQ(clip.attributes[2].raw, (Bytes{9, 8, 7}));
}

TEST(VuvavoClip, RejectsBadTimingAndLayouts) {
  const auto timing = [](float fps, float frames, float speed) {
    testing::ClipSpec spec = raw_clip_spec();
    spec.frames_per_second = fps;
    spec.frame_count = frames;
    spec.base_speed = speed;
    return err(database_with_clip(testing::clip_payload(spec)));
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(timing(30, 0.999f, 1), vuvavo_error(K::kInvalidClipTiming, 208, 30.0f, 0.999f, 1.0f));
  EXPECT_EQ(timing(-0.0f, 1, 1).kind, K::kInvalidClipTiming);
  EXPECT_EQ(timing(30, 1, nan).kind, K::kInvalidClipTiming);
  EXPECT_TRUE(database_with_clip(testing::clip_payload(
                  [] { auto s = raw_clip_spec(); s.parts[0].header.clear(); s.parts.clear(); return s; }()))
                  .ok());

  Bytes payload = testing::clip_payload(raw_clip_spec());
  Bytes overlap = payload;
  store_be(overlap, 56, 56, 4);  // first part inside its own table
  EXPECT_EQ(err(database_with_clip(overlap)), vuvavo_error(K::kInvalidClipPartOffsets, 208));
  Bytes header_start = payload;
  store_be(header_start, 60 + 8, 15, 4);
  EXPECT_EQ(err(database_with_clip(header_start)), vuvavo_error(K::kInvalidClipPartLayout, 208, 0));
  Bytes long_header = payload;
  store_be(long_header, 60 + 12, 16 + 31, 4);  // 31-byte RAW header
  store_be(long_header, 60 + 4, 0, 4);
  EXPECT_EQ(err(database_with_clip(long_header)),
            vuvavo_error(K::kUnexpectedRawCompressionHeaderSize, 31));
  // An unknown compression word keeps the header bytes.
  const auto other = database_with_clip(payload, 0x00004453);
  ASSERT_TRUE(other.ok());
  const auto& kept = std::get<OtherCompressionHeader>(other->clips[0].parts[0].channels.compression);
  EXPECT_EQ(kept.word, 0x00004453u);
  EXPECT_EQ(kept.bytes.size(), 32u);
}

TEST(VuvavoAttribute, SizeAndAlignmentRules) {
  const auto a = testing::attribute("x", 0, -1, -1, 1.0f);
  Bytes at0 = testing::attribute_bytes(a, 0);
  store_be(at0, 0, 36, 4);
  EXPECT_EQ(read_vuvavo_attribute(at0, 0).error(), vuvavo_error(K::kInvalidAttributeSize, 36));
  Bytes at12(12, 0);
  const Bytes body = testing::attribute_bytes(a, 12);
  at12.insert(at12.end(), body.begin(), body.end());
  store_be(at12, 12, 36, 4);
  EXPECT_EQ(read_vuvavo_attribute(at12, 12).error(), vuvavo_error(K::kTruncated, 48, 4));
  at12[12 + 32] = 9;  // unknown kind: an empty value
  const auto empty = read_vuvavo_attribute(at12, 12);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->raw.empty());
  EXPECT_EQ(empty->next_offset, 48u);
  EXPECT_EQ(read_vuvavo_attribute(at12, 20).error(), vuvavo_error(K::kTruncated, 20, 36));
}

testing::PartSpec raw_pose_part(std::uint32_t bones, std::uint32_t mask) {
  testing::PartSpec part;
  part.bones = bones;
  part.header = testing::raw_header(bones, 0, 0, mask);
  part.data = testing::raw_frame(std::vector<VuvavoSqt>(bones), 0, 0, mask);
  return part;
}

VuvavoResult<VuvavoDatabase> database_with_pose(const Bytes& pose, std::uint32_t bones = 6) {
  testing::VuvavoFileWriter w;
  w.add_record(kHierarchyRecord, "skel",
               testing::hierarchy_payload(testing::single_part_hierarchy(bones)));
  w.add_record(kPoseRecord, "pose", pose, kRawCompressionWord);
  return parse_vuvavo_database(w.bytes());
}

TEST(VuvavoPose, ReadsPartsAndChecksThemAgainstTheHierarchy) {
  auto part = raw_pose_part(6, 0x21);
  part.trailing = {0xCD, 0xCD};
  const auto db = database_with_pose(testing::pose_payload({part}));
  ASSERT_TRUE(db.ok()) << db.error().message();
  ASSERT_EQ(db->poses.size(), 1u);
  const Bytes& padding = db->poses[0].parts[0].padding;
  EXPECT_GE(padding.size(), 2u);
  EXPECT_TRUE(std::all_of(padding.begin(), padding.end(), [](auto b) { return b == 0xCD; }));

  EXPECT_EQ(err(database_with_pose(testing::pose_payload({}))),
            vuvavo_error(K::kPoseHierarchyPartCountMismatch, 0, 1));
  EXPECT_EQ(err(database_with_pose(testing::pose_payload({raw_pose_part(5, 1)}))),
            vuvavo_error(K::kPoseHierarchyPartMismatch, 0, 0, 5, 6));
  auto zero_pad = part;
  zero_pad.trailing = {0x00};
  EXPECT_EQ(err(database_with_pose(testing::pose_payload({zero_pad}))).kind,
            K::kInvalidAnimationPartLayout);
  // A 32-bone part takes every mask bit; 31 bones reject bit 31.
  EXPECT_TRUE(database_with_pose(testing::pose_payload({raw_pose_part(32, 0x80000001)}), 32).ok());
  auto bit31 = raw_pose_part(31, 1);
  bit31.header = testing::raw_header(31, 0, 0x80000000, 1);
  EXPECT_EQ(err(database_with_pose(testing::pose_payload({bit31}), 31)),
            vuvavo_error(K::kPoseRawHeaderMismatch, 0));  // the stride no longer matches
  store_be(bit31.header, 24, bit31.data.size(), 2);
  EXPECT_EQ(err(database_with_pose(testing::pose_payload({bit31}), 31)),
            vuvavo_error(K::kPoseChannelMaskOutsidePart, 0));
  EXPECT_EQ(err(database_with_pose(testing::pose_payload({raw_pose_part(33, 1)}), 33)),
            vuvavo_error(K::kPoseMaskBoneCountUnsupported, 0, 33));

  Bytes equal = testing::pose_payload({part, part});
  store_be(equal, 8, base::load_u32_be(equal, 4), 4);
  EXPECT_EQ(err(database_with_pose(equal)), vuvavo_error(K::kPosePartOffsetsNotIncreasing));
  Bytes overlap = testing::pose_payload({part});
  store_be(overlap, 4, 4, 4);
  EXPECT_EQ(err(database_with_pose(overlap)), vuvavo_error(K::kPosePartOffsetsOverlapTable));
}

TEST(VuvavoControllers, ReadsEachKind) {
  testing::VuvavoFileWriter w;
  w.add_record(kHierarchyRecord, "skel", testing::hierarchy_payload({}));
  w.add_record(kPhaseBlendRecord, "pb", testing::phase_blend_payload("speed", {"walk", "run"},
                                                                      {testing::attribute("foot", 0, 0, 0.5f, 1)}));
  Bytes seq;
  testing::append_be(seq, 2, 2);
  seq.push_back(1);
  seq.push_back(7);
  for (auto [name, stage] : {std::pair{"a", 6u}, std::pair{"b", 0x10000000u}}) {
    const Bytes n = testing::fast_string36_bytes(name);
    seq.insert(seq.end(), n.begin(), n.end());
    testing::append_be(seq, stage, 4);
  }
  w.add_record(kSequenceRecord, "seq", seq);
  Bytes vectors(16, 0);
  store_be(vectors, 0, 0, 4);
  w.add_record(kVectorSetRecord, "vs", vectors);
  const auto db = parse_vuvavo_database(w.bytes());
  ASSERT_TRUE(db.ok()) << db.error().message();
  ASSERT_EQ(db->controllers.size(), 2u);
  const auto& pb = std::get<VuvavoPhaseBlend>(db->controllers[0].kind);
  EXPECT_EQ(db->controllers[0].name, "pb");
  EXPECT_EQ(pb.attribute_name, "speed");
  EXPECT_EQ(pb.children, (std::vector<std::string>{"walk", "run"}));
  ASSERT_EQ(pb.attributes.size(), 1u);
  EXPECT_EQ(pb.attributes[0].window_end, 0.5f);
  const auto& sq = std::get<VuvavoSequence>(db->controllers[1].kind);
  EXPECT_TRUE(sq.flag);
  ASSERT_EQ(sq.children.size(), 2u);
  EXPECT_EQ(sq.children[0].stage, 7u);
  EXPECT_EQ(sq.children[0].word, 6u);
  EXPECT_EQ(sq.children[1].stage, 6u);
  ASSERT_EQ(db->vector_sets.size(), 1u);
  EXPECT_TRUE(db->vector_sets[0].entries.empty());
}

TEST(VuvavoControllers, BoundsOfBlendSpacesAndCounts) {
  VuvavoRecordHeader header;
  header.kind = kBlendSpaceRecord;
  header.name = *pack_fast_string36("bs");
  Bytes payload(20, 0);
  store_be(payload, 8, 1, 4);   // one element
  store_be(payload, 12, 32, 4);
  payload.resize(32 + 48);
  store_be(payload, 32, 43, 4);
  EXPECT_EQ(parse_vuvavo_controller(payload, 0, header).error(),
            vuvavo_error(K::kInvalidBlendSpaceElementSize, 43));
  store_be(payload, 32, 48, 4);
  store_be(payload, 32 + 36, 1, 4);  // one entry at +44
  store_be(payload, 32 + 40, 44, 4);
  EXPECT_EQ(parse_vuvavo_controller(payload, 0, header).error(), vuvavo_error(K::kTruncated, 44, 20));
  Bytes huge(32, 0);
  header.kind = kNamePairsRecord;
  store_be(huge, 0, 0xFFFFFFFF, 4);
  EXPECT_EQ(parse_vuvavo_controller(huge, 0, header).error(),
            vuvavo_error(K::kTruncated, 4, 44ull * 0xFFFFFFFF));
}

}  // namespace
}  // namespace tarvo2::formats::vuvavo
