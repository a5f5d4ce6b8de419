#include "engine/tarvo-data/src/abin/bank.hpp"

#include <gtest/gtest.h>

#include "engine/tarvo-data/testing/abin_writer.hpp"

namespace tarvo::data::abin {
namespace {

using testing::AbinWriter;
using testing::Bytes;
using testing::ClipSpec;
using testing::EntrySpec;
using testing::HierarchySpec;

HierarchySpec two_part_hierarchy() {
  HierarchySpec h;
  h.parents = {-1, 0, 1};
  h.mirrors = {-1, 2, 1};
  h.parts = {{"BODY", 1, 0}, {"LEGS", 2, 1}};
  h.flag = true;
  return h;
}

AbinResult<AnimationBank> read(const std::vector<std::uint8_t>& bytes) {
  return read_abin_bank_wrapper(bytes);
}

TEST(AbinBank, ReadsRecordsOfEveryKind) {
  AbinWriter w;
  const auto hierarchy_at =
      w.add(kRecordHierarchy, "SKEL", testing::hierarchy_payload(two_part_hierarchy()));
  ClipSpec clip;
  clip.frame_count = 3;
  clip.channel_flag = true;
  clip.entries = {{true, 1, {}, {}, {}}, {false, 1, {}, {}, {}}};
  clip.entries[0].data.u32(0xCAFEF00D);
  const auto clip_at = w.add(kRecordClip, "RUN", testing::clip_payload(clip), kCodecVbr, 77);
  const auto pose_at = w.add(kRecordPose, "TPOSE",
                             testing::pose_payload({{true, 1, {}, {}, {}}, {true, 2, {}, {}, {}}}));
  Bytes physics;
  physics.u32(2).zeros(12).zeros(224);
  const auto physics_at = w.add(kRecordPhysicsSkeleton, "PHYS", physics);
  const auto node_at = w.add(9, "TREE9", Bytes{});
  const auto unknown_at = w.add(42, "ODD", Bytes{});

  auto bank = read(w.finish());
  ASSERT_TRUE(bank.has_value()) << bank.error().display();
  ASSERT_EQ(bank->records.size(), 6u);
  const BankHierarchy* h = bank_hierarchy(*bank);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->bone_count, 3);
  EXPECT_TRUE(h->flag);
  EXPECT_EQ(h->mirrors, (std::vector<std::int32_t>{-1, 2, 1}));
  EXPECT_EQ(h->bone_names, (std::vector<std::string>{"B0", "B1", "B2"}));
  EXPECT_EQ(h->parts[1].name, "LEGS");
  EXPECT_EQ(h->parts[1].first_bone, 1);
  EXPECT_EQ(h->payload_offset, hierarchy_at + 48);

  const BankRecord* run = bank->record_at(clip_at);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->name, "RUN");
  EXPECT_EQ(run->codec, kCodecVbr);
  EXPECT_EQ(run->header_word2, 77u);
  ASSERT_NE(run->clip(), nullptr);
  EXPECT_EQ(run->clip()->frame_count, 3.0f);
  ASSERT_EQ(run->clip()->blocks.size(), 2u);
  const ClipBlock& block = run->clip()->blocks[0];
  EXPECT_EQ(block.presence, ClipPresence::kPresentWithChannels);
  EXPECT_EQ(block.channel_words.end - block.channel_words.start, 4u);
  EXPECT_EQ(block.data_block1.end - block.data_block1.start, 4u);
  EXPECT_EQ(read_u32(bank->reader(), block.data_block1.start).value(), 0xCAFEF00Du);
  EXPECT_EQ(run->clip()->blocks[1].presence, ClipPresence::kAbsent);

  EXPECT_EQ(bank->record_at(pose_at)->pose()->blocks[1].channel_count, 2u);
  const auto& skeleton = std::get<BankPhysicsSkeleton>(bank->record_at(physics_at)->payload);
  EXPECT_EQ(skeleton.bone_count, 2u);
  EXPECT_EQ(bank->clips.at("RUN"), 1u);
  EXPECT_EQ(bank->poses.at("TPOSE"), 2u);
  EXPECT_EQ(bank->animations.count("TREE9"), 1u);
  EXPECT_EQ(bank->animations.count("ODD"), 0u);
  EXPECT_EQ(bank->record_at(node_at)->kind, 9u);
  EXPECT_EQ(bank->record_at(unknown_at)->kind, 42u);
  EXPECT_TRUE(check_bank_hierarchy_parts(*bank).has_value());
}

TEST(AbinBank, RejectsBadWrappersAndRecordFraming) {
  AbinWriter empty;
  auto bytes = empty.finish();
  auto bank = read(bytes);
  ASSERT_TRUE(bank.has_value());
  EXPECT_TRUE(bank->records.empty());
  auto missing = check_bank_hierarchy_parts(*bank);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "missing hierarchy");

  auto with = [&](std::size_t at, std::uint32_t value) {
    auto copy = bytes;
    Bytes b{copy};
    b.set_u32(at, value);
    return read(b.data);
  };
  for (auto [at, value] : {std::pair{0u, 47u}, {0u, 64u}, {4u, 2u}}) {
    auto bad = with(at, value);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), (AbinError{"invalid type1 bank wrapper", 0}));
  }
  EXPECT_FALSE(read({1, 2, 3}).has_value());

  AbinWriter one;
  one.add(42, "X", Bytes{}.zeros(16));
  auto record = one.finish();  // a 64-byte record at 48
  for (std::uint32_t size : {56u, 32u, 80u}) {
    Bytes b{record};
    b.set_u32(48, size);
    auto bad = read(b.data);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), (AbinError{"invalid record size/alignment", 48})) << size;
  }
  // A name that does not decode fails at the name's position.
  Bytes b{record};
  b.set_u32(64, 1);
  EXPECT_EQ(read(b.data).error(), (AbinError{"invalid FastString padding", 64}));
}

TEST(AbinBank, ChecksHierarchyIndices) {
  struct Case {
    std::vector<std::int32_t> parents;
    std::vector<std::int32_t> mirrors;
    std::int32_t first_bone;
    std::uint32_t channels;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {{-1, 0}, {-1, -1}, 0, 2, ""},
      {{-1, 1}, {-1, -1}, 0, 2, "invalid parent or mirror index"},
      {{-1, 0}, {-1, 2}, 0, 2, "invalid parent or mirror index"},
      {{-2, 0}, {-1, -1}, 0, 2, "invalid parent or mirror index"},
      {{-1, 0}, {-1, -1}, -1, 1, "part extends outside skeleton output"},
      {{-1, 0}, {-1, -1}, 1, 2, "part extends outside skeleton output"},
  };
  for (const Case& c : cases) {
    HierarchySpec h;
    h.parents = c.parents;
    h.mirrors = c.mirrors;
    h.parts = {{"P", c.channels, c.first_bone}};
    AbinWriter w;
    w.add(kRecordHierarchy, "H", testing::hierarchy_payload(h));
    auto bank = read(w.finish());
    if (c.error.empty()) {
      EXPECT_TRUE(bank.has_value());
    } else {
      ASSERT_FALSE(bank.has_value());
      EXPECT_EQ(bank.error().message, c.error);
    }
  }
}

TEST(AbinBank, ChecksClipsAgainstTheHierarchy) {
  auto bank_with = [](const std::vector<EntrySpec>& entries, bool pose) {
    AbinWriter w;
    w.add(kRecordHierarchy, "SKEL", testing::hierarchy_payload(two_part_hierarchy()));
    ClipSpec clip;
    clip.entries = entries;
    w.add(pose ? kRecordPose : kRecordClip, "C",
          pose ? testing::pose_payload(entries) : testing::clip_payload(clip));
    return read(w.finish()).value();
  };
  const EntrySpec absent{false, 1, {}, {}, {}};
  EXPECT_TRUE(check_bank_hierarchy_parts(bank_with({absent, absent}, false)).has_value());
  auto count = check_bank_hierarchy_parts(bank_with({absent}, false));
  ASSERT_FALSE(count.has_value());
  EXPECT_EQ(count.error().message, "part table differs from full hierarchy");
  auto pose = bank_with({{true, 1, {}, {}, {}}, {true, 3, {}, {}, {}}}, true);
  auto channels = check_bank_hierarchy_parts(pose);
  ASSERT_FALSE(channels.has_value());
  EXPECT_EQ(channels.error().message, "part channel count differs from hierarchy");
  EXPECT_EQ(channels.error().offset, pose.records[1].pose()->blocks[1].header_offset);
}

TEST(AbinBank, LaterRecordOfOneNameWins) {
  AbinWriter w;
  w.add(kRecordClip, "RUN", testing::clip_payload({}));
  const auto later = w.add(kRecordClip, "RUN", testing::clip_payload({}));
  auto bank = read(w.finish());
  ASSERT_TRUE(bank.has_value());
  EXPECT_EQ(bank->records[bank->clips.at("RUN")].offset, later);
}

TEST(AbinBank, ClipDataMustLieInsideItsRecord) {
  ClipSpec clip;
  clip.entries = {{true, 1, {}, {}, {}}};
  auto payload = testing::clip_payload(clip);
  AbinWriter w;
  const auto at = w.add(kRecordClip, "C", payload);
  Bytes file{w.finish()};
  const std::size_t header = at + 48 + 64;  // the entry header after the table
  file.set_u32(header + 8, 0x1000);         // data block 1 far past the record
  auto bank = read(file.data);
  ASSERT_FALSE(bank.has_value());
  EXPECT_TRUE(bank.error().message.starts_with("read size 0 exceeds record"))
      << bank.error().message;
  // A clip table reaching past the record fails too.
  Bytes table{w.finish()};
  table.set_u32(at + 48 + 52, 31u << 8);
  EXPECT_FALSE(read(table.data).has_value());
}

}  // namespace
}  // namespace tarvo::data::abin
