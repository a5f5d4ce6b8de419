#pragma once

// Builds Vuvavo animation databases from readable values, so that each test
// shows the bytes it needs: a file of records (hierarchy, clips, poses,
// controllers, vector sets), and the pieces inside them (RAW and VBR part
// headers and data, VBR frame blocks from integer coefficients, attributes).
// Names are given as text and packed; tests that need damaged names patch
// the bytes afterwards.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-formats/src/vuvavo/compression_header.hpp"

namespace tarvo2::formats::testing {

using Bytes = std::vector<std::uint8_t>;

// The 20 (24) bytes of a packed name; the text must pack.
Bytes fast_string30_bytes(std::string_view name);
Bytes fast_string36_bytes(std::string_view name);

class VuvavoFileWriter {
 public:
  explicit VuvavoFileWriter(std::string_view name = "db") : name_(name) {}
  // Appends a record; the payload is padded with zeros to a multiple of 16.
  // Returns the record's offset in the file.
  std::size_t add_record(std::uint32_t kind, std::string_view name, const Bytes& payload,
                         std::uint32_t compression_word = 0, std::uint32_t fourth_word = 0);
  // The whole file: header, records, declared size = its length.
  Bytes bytes() const;

 private:
  std::string name_;
  Bytes records_;
};

struct HierarchyPartSpec {
  std::string name;
  std::uint32_t bones = 0;
  std::uint32_t first_bone = 0;
  bool animated = true;
  std::uint16_t name_index = 0;
};

struct HierarchySpec {
  std::vector<std::uint32_t> parents;
  std::vector<std::uint32_t> second;  // defaults to zeros
  std::vector<HierarchyPartSpec> parts;
  std::vector<std::string> bone_names;  // defaults to b0, b1, ...
  bool trajectory = false;
};

// A hierarchy of `bones` bones in one part named "body".
HierarchySpec single_part_hierarchy(std::uint32_t bones);
Bytes hierarchy_payload(const HierarchySpec& spec);

struct AttributeSpec {
  std::string name;
  float window_start = -1.0f;
  float window_end = -1.0f;
  std::uint8_t kind = 0;
  float scalar = 0;                        // kind 0
  std::array<std::uint32_t, 4> words{};    // kind 1
  std::string value_name;                  // kind 3
  std::uint32_t value_word = 0;            // kind 3
  Bytes raw;                               // other kinds
};

// An attribute of `kind` with its window; kind 0 holds `scalar`.
AttributeSpec attribute(std::string_view name, std::uint8_t kind, float window_start = -1.0f,
                        float window_end = -1.0f, float scalar = 0.0f);

// The attribute's bytes when it starts at `position` of its payload (the
// value is aligned to 16 in payload coordinates).
Bytes attribute_bytes(const AttributeSpec& spec, std::size_t position);

struct PartSpec {
  std::uint32_t bones = 1;
  std::uint32_t descriptor_extra = 0;  // other descriptor bits
  std::uint8_t table_byte = 0;         // name index (clips) or flags (poses)
  Bytes header;
  Bytes data;
  Bytes trailing;                      // after the data (poses: 0xCD padding)
};

struct ClipSpec {
  float frames_per_second = 30.0f;
  float frame_count = 1.0f;
  float base_speed = 1.0f;
  std::uint8_t flags = 0;
  std::vector<PartSpec> parts;
  std::vector<AttributeSpec> attributes;
};

Bytes clip_payload(const ClipSpec& spec);

// Pose parts get descriptor index i, bone count and header length; the
// payload is filled to a multiple of 16 with the 0xCD padding.
Bytes pose_payload(const std::vector<PartSpec>& parts);

// RAW pieces: the 32-byte header with the computed stride, and one frame.
Bytes raw_header(std::uint32_t bones, std::uint32_t scale_mask, std::uint32_t rotation_mask,
                 std::uint32_t translation_mask, bool packed_rotation = false);
Bytes raw_frame(const std::vector<vuvavo::VuvavoSqt>& bones, std::uint32_t scale_mask,
                std::uint32_t rotation_mask, std::uint32_t translation_mask);

struct VbrChannelSpec {
  std::uint16_t animated = 0;
  std::uint16_t constant = 0;
  float minimum = 0;
  float maximum = 1;
  std::uint8_t components = 3;
};

// One frame block: quality bytes and, per width word, eight integer
// coefficients (those with width 0 must be 0). The significance count is S
// below 256 and 0 at 256 unless given.
struct VbrBlockSpec {
  std::array<std::uint8_t, 3> quality{};
  std::vector<std::array<std::int16_t, 8>> rows;
  int count_override = -1;
};

struct VbrPartSpec {
  std::uint16_t frame_count = 1;
  float scale_a = 1.0f;
  float scale_b = 0.0f;
  std::vector<float> dictionary;
  std::vector<VbrChannelSpec> channels;
  Bytes constant_indices;  // every channel's dictionary indices, in order
  Bytes runs;
  std::vector<std::uint32_t> widths;
  std::vector<VbrBlockSpec> blocks;
};

// The three SQT channels for `bones` bones, all animated or all constant.
std::vector<VbrChannelSpec> vbr_sqt_channels(std::uint16_t animated, std::uint16_t constant);

Bytes vbr_header(const VbrPartSpec& spec);
Bytes vbr_data(const VbrPartSpec& spec);
Bytes vbr_block(const VbrBlockSpec& block, const std::vector<std::uint32_t>& widths);

// Controllers.
Bytes phase_blend_payload(std::string_view attribute, const std::vector<std::string>& children,
                          const std::vector<AttributeSpec>& attributes = {});

}  // namespace tarvo2::formats::testing
