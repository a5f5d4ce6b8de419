#pragma once

// A Vuvavo animation database (an original .abin animation file): one
// skeleton hierarchy with the clips, poses, vector sets and controllers that
// animate it. parse_vuvavo_database validates the whole file and returns an
// owned record (nothing refers back into the input bytes) or the first
// failure. Multi-byte fields are big-endian; offsets in errors inside a
// record's payload are relative to the payload.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "lib/tarvo2-formats/src/vuvavo/compression_header.hpp"
#include "lib/tarvo2-formats/src/vuvavo/fast_string.hpp"
#include "lib/tarvo2-formats/src/vuvavo/vuvavo_error.hpp"

namespace tarvo2::formats::vuvavo {

enum VuvavoRecordKind : std::uint32_t {
  kClipRecord = 2,
  kPoseRecord = 3,
  kHierarchyRecord = 4,
  kVectorSetRecord = 5,
  kBlendSpaceRecord = 6,
  kPhaseBlendRecord = 7,
  kSelectorRecord = 8,
  kSequenceRecord = 9,
  kNamePairsRecord = 10,
};

struct VuvavoRecordHeader {
  std::uint32_t size = 0;
  std::uint32_t kind = 0;
  std::uint32_t compression_word = 0;
  std::uint32_t fourth_word = 0;
  FastString36 name{};
};

struct VuvavoRecord {
  std::size_t offset = 0;
  std::size_t payload_start = 0;
  std::size_t end = 0;
  VuvavoRecordHeader header;
};

struct VuvavoHierarchyPart {
  std::string name;
  FastString36 name_words{};
  std::uint32_t bones = 0;
  std::uint32_t first_bone = 0;
  bool animated = false;
  std::uint16_t name_index = 0;
};

struct VuvavoHierarchy {
  std::vector<std::uint32_t> parents;       // first per-bone table
  std::vector<std::uint32_t> second_table;  // second per-bone table, as stored
  std::vector<VuvavoHierarchyPart> parts;
  std::vector<std::string> bone_names;
  std::vector<FastString30> bone_name_words;
  bool trajectory = false;

  std::size_t bone_count() const { return parents.size(); }
};

// A named attribute of a clip or phase blend. The value is one scalar word
// (kind 0, a float), four words (kind 1), a packed name with a 32-bit value
// kept as 24 unconverted bytes (kind 3), or the raw bytes of any other kind.
// A window start of exactly -1.0 marks an attribute of the whole clip.
struct VuvavoAttribute {
  std::string name;
  float window_start = 0;
  float window_end = 0;
  std::uint8_t kind = 0;
  // The value, in the member its kind selects.
  std::uint32_t scalar_word = 0;              // kind 0
  std::array<std::uint32_t, 4> words{};       // kind 1
  std::array<std::uint8_t, 24> name_value{};  // kind 3
  std::vector<std::uint8_t> raw;              // any other kind
  std::size_t next_offset = 0;
};

// The channel data of one clip or pose part with its decoded header; VBR
// parts also carry their prelude.
struct VuvavoPartChannels {
  std::uint32_t descriptor = 0;
  std::uint32_t data_size = 0;
  std::uint32_t header_start = 0;  // relative to the part's start
  std::uint32_t data_start = 0;
  std::vector<std::uint8_t> header_bytes;
  std::vector<std::uint8_t> data;
  CompressionHeader compression;
  std::optional<VbrPrelude> prelude;

  // Bits 6-11 of the descriptor plus 1.
  std::uint32_t bone_count() const { return ((descriptor >> 6) & 0x3F) + 1; }
};

struct VuvavoClipPart {
  std::uint32_t offset = 0;      // low 24 bits of the table entry
  std::uint8_t name_index = 0;   // top 8 bits
  VuvavoPartChannels channels;
  std::vector<std::uint8_t> trailing;
};

struct VuvavoClip {
  std::string name;
  std::size_t record_offset = 0;
  std::array<std::uint32_t, 8> leading_words{};
  float frames_per_second = 0;
  float frame_count = 0;
  float base_speed = 0;
  std::uint32_t attribute_offset = 0;
  std::uint32_t word48 = 0;
  std::uint32_t flags_word = 0;  // bytes 52-55; the flags byte is the first
  std::vector<VuvavoClipPart> parts;
  std::vector<VuvavoAttribute> attributes;
  std::uint32_t compression_word = 0;
  std::uint32_t fourth_word = 0;

  std::uint8_t flags() const { return static_cast<std::uint8_t>(flags_word >> 24); }
};

struct VuvavoPosePart {
  std::uint32_t offset = 0;
  std::uint8_t flags = 0;
  VuvavoPartChannels channels;
  std::vector<std::uint8_t> padding;
};

struct VuvavoPose {
  std::size_t record_offset = 0;
  std::vector<VuvavoPosePart> parts;
};

struct VuvavoBlendSpaceEntry {
  std::array<std::uint32_t, 3> words{};
  std::vector<std::uint32_t> values;
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 4> following{};
  bool has_following = false;
};

struct VuvavoBlendSpaceElement {
  std::string name;
  std::vector<std::string> short_names;
  std::vector<VuvavoBlendSpaceEntry> entries;
};

struct VuvavoBlendSpace {
  std::uint32_t name_count = 0;
  std::uint32_t name_table_offset = 0;
  std::uint32_t element_count = 0;
  std::uint32_t first_element_offset = 0;
  std::uint32_t word16 = 0;
  std::vector<std::string> names;
  std::vector<VuvavoBlendSpaceElement> elements;
};

struct VuvavoPhaseBlend {
  std::vector<VuvavoAttribute> attributes;
  std::string attribute_name;
  std::vector<std::string> children;
};

struct VuvavoSelectorChild {
  std::string name;       // from the FastString30 table
  std::string attribute;  // from the FastString36 table
};

struct VuvavoSelector {
  std::string attribute_name;
  std::vector<VuvavoSelectorChild> children;
};

struct VuvavoSequenceChild {
  std::string name;
  std::uint8_t stage = 0;  // 0-5, 6 for 0x10000000, 7 for any other word
  std::uint32_t word = 0;
};

struct VuvavoSequence {
  bool flag = false;
  std::uint8_t byte = 0;
  std::vector<VuvavoSequenceChild> children;
};

struct VuvavoNamePair {
  std::string first;   // FastString36
  std::string second;  // FastString30
};

struct VuvavoNamePairs {
  std::vector<VuvavoNamePair> pairs;
};

struct VuvavoController {
  std::string name;
  std::size_t record_offset = 0;
  std::variant<VuvavoBlendSpace, VuvavoPhaseBlend, VuvavoSelector, VuvavoSequence, VuvavoNamePairs>
      kind;
};

struct VuvavoVectorSetEntry {
  std::array<std::array<std::uint32_t, 4>, 5> blocks{};
  std::array<std::uint32_t, 3> words{};
  std::string name;
};

struct VuvavoVectorSet {
  std::string name;
  std::size_t record_offset = 0;
  std::vector<VuvavoVectorSetEntry> entries;
};

struct VuvavoDatabase {
  FastString36 name{};
  std::uint32_t declared_size = 0;
  std::uint32_t header_type = 0;
  std::uint32_t header_word2 = 0;
  std::uint32_t header_word3 = 0;
  std::vector<VuvavoRecord> records;
  VuvavoHierarchy hierarchy;
  std::vector<VuvavoClip> clips;
  std::vector<VuvavoPose> poses;
  std::vector<VuvavoVectorSet> vector_sets;
  std::vector<VuvavoController> controllers;
};

VuvavoResult<VuvavoDatabase> parse_vuvavo_database(std::span<const std::uint8_t> bytes);

VuvavoResult<VuvavoRecordHeader> read_vuvavo_record_header(std::span<const std::uint8_t> bytes,
                                                           std::size_t offset);

// The record parsers behind parse_vuvavo_database, each over one payload.
VuvavoResult<VuvavoHierarchy> parse_vuvavo_hierarchy(std::span<const std::uint8_t> payload);
VuvavoResult<VuvavoClip> parse_vuvavo_clip(std::span<const std::uint8_t> payload,
                                           std::size_t record_offset,
                                           const VuvavoRecordHeader& header);
VuvavoResult<VuvavoPose> parse_vuvavo_pose(std::span<const std::uint8_t> payload,
                                           std::size_t record_offset,
                                           std::uint32_t compression_word);
VuvavoResult<VuvavoController> parse_vuvavo_controller(std::span<const std::uint8_t> payload,
                                                       std::size_t record_offset,
                                                       const VuvavoRecordHeader& header);
VuvavoResult<VuvavoVectorSet> parse_vuvavo_vector_set(std::span<const std::uint8_t> payload,
                                                      std::size_t record_offset,
                                                      const VuvavoRecordHeader& header);

// One attribute record at `offset` of a payload.
VuvavoResult<VuvavoAttribute> read_vuvavo_attribute(std::span<const std::uint8_t> payload,
                                                    std::size_t offset);
VuvavoResult<std::vector<VuvavoAttribute>> read_vuvavo_attributes(
    std::span<const std::uint8_t> payload, std::size_t offset, std::uint64_t count);

// Kind 3: the unpacked name and the 32-bit value; none for other kinds.
std::optional<std::pair<std::string, std::uint32_t>> read_name_value_attribute(
    const VuvavoAttribute& attribute);
// Kind 0: the scalar; none for other kinds.
std::optional<float> attribute_scalar(const VuvavoAttribute& attribute);

// Decodes the part's compression header (copied into it already) by the
// record's compression word; a VBR part also gets its prelude.
VuvavoResult<void> decode_part_channels(std::uint32_t compression_word, VuvavoPartChannels& part);

// Checks a pose part by part against the hierarchy's parts.
VuvavoResult<void> check_pose_against_hierarchy(std::span<const VuvavoPosePart> pose,
                                                std::span<const VuvavoHierarchyPart> hierarchy);

// Clip accessors: (frame_count - 1) / frames_per_second; the loop flag.
float clip_duration(const VuvavoClip& clip);
bool clip_is_looping(const VuvavoClip& clip);
std::uint32_t clip_part_bone_count(const VuvavoClipPart& part);

}  // namespace tarvo2::formats::vuvavo
