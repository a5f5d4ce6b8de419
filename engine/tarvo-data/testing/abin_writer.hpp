#pragma once

// Builders of small synthetic animation banks for tests and fuzz seeds:
// big-endian payload bytes assembled field by field, records framed with
// their 48-byte headers and 16-byte alignment, and the common payloads
// (hierarchy, clip with its clip table, pose) described as plain structs.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::data::testing {

// A growable big-endian byte buffer.
struct Bytes {
  std::vector<std::uint8_t> data;

  std::size_t size() const { return data.size(); }
  Bytes& u8(std::uint8_t v);
  Bytes& u16(std::uint16_t v);
  Bytes& u32(std::uint32_t v);
  Bytes& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  Bytes& f32(float v);
  Bytes& name(std::string_view text, std::size_t words);  // packed FastString words
  Bytes& zeros(std::size_t count);
  Bytes& align16();
  Bytes& append(const Bytes& other);
  Bytes& bytes(std::initializer_list<std::uint8_t> values);
  void set_u32(std::size_t at, std::uint32_t v);
  void set_f32(std::size_t at, float v);
};

struct PartSpec {
  std::string name;
  std::uint32_t channels = 1;
  std::int32_t first_bone = 0;
};

struct HierarchySpec {
  std::vector<std::int32_t> parents;
  std::vector<std::int32_t> mirrors;    // empty: all -1
  std::vector<std::string> bone_names;  // empty: B0, B1, ...
  std::vector<PartSpec> parts;
  bool flag = false;
};
Bytes hierarchy_payload(const HierarchySpec& spec);

// One clip-table entry: absent, or a 16-byte header with the channel count
// and (for clips with the channel flag) channel words; `data` is appended
// after the header and becomes data block 1 (data block 2 is empty).
struct EntrySpec {
  bool present = true;
  std::uint32_t channels = 1;
  std::vector<std::uint32_t> channel_words;  // clip with the flag: one per channel
  Bytes data;
  Bytes data2;  // data block 2, after data block 1
};

struct ClipSpec {
  float timing1 = 1.0f;
  float frame_count = 1.0f;
  float timing2 = 1.0f;
  bool channel_flag = false;
  std::vector<EntrySpec> entries;
  // Attribute records appended after the table (each already framed).
  std::vector<Bytes> attributes;
  std::uint32_t attribute_count_override = 0xFFFFFFFF;
};
Bytes clip_payload(const ClipSpec& spec);
Bytes pose_payload(const std::vector<EntrySpec>& entries);

// One clip attribute record starting at a 16-byte boundary.
Bytes attribute_record(std::string_view name, std::uint8_t type, const std::vector<float>& values,
                       float first = 0.0f, float second = 0.0f);

struct SimplexSpec {
  std::vector<std::uint32_t> children;          // D = K + 1 entries
  std::vector<float> scalars;                   // D
  std::vector<std::vector<float>> matrix_rows;  // D rows of K values
  std::vector<std::vector<float>> normals;      // D rows of K values
  std::uint32_t vertex_count_override = 0;      // 0: D
};

struct BlendSpaceSpec {
  std::vector<std::string> children;
  std::vector<std::string> dimensions;  // K names
  std::vector<SimplexSpec> simplices;
  std::uint32_t count_n_override = 0xFFFFFFFF;  // default: K
  std::uint32_t dimension_override = 0;         // 0: K
};
Bytes blend_space_payload(const BlendSpaceSpec& spec);
// A simplex of K + 1 vertices with children 0..K and finite values.
SimplexSpec simple_simplex(std::uint32_t k);

Bytes phase_blend_payload(std::string_view parameter, const std::vector<std::string>& children);
Bytes selector_payload(std::string_view parameter, const std::vector<std::string>& children,
                       const std::vector<std::string>& keys);

struct CandidateSpec {
  std::string name;
  std::vector<float> values;
};
struct SelectionSpaceSpec {
  std::vector<std::string> parameters;  // metrics 1, 2, 3
  std::vector<CandidateSpec> candidates;
  std::uint32_t stride = 0;  // 0: 32 + 4 per parameter
};
Bytes selection_space_payload(const SelectionSpaceSpec& spec);

struct VbrTypeSpec {
  std::uint16_t animated = 0;
  std::uint16_t constant = 0;
  float minimum = 0;
  float maximum = 1;
};
// The two data blocks of a variable-bit-rate entry: the compressed header
// (assumed to start 16-byte aligned in the file) and the frame data.
struct VbrSpec {
  std::uint16_t frames = 1;
  float magnitude1 = 1;
  float magnitude2 = 0;
  std::vector<float> dictionary;
  std::array<VbrTypeSpec, 3> types{};
  std::array<std::uint8_t, 3> components = {3, 3, 4};
  std::uint8_t type_count = 3;
  std::vector<std::uint8_t> constant_indices;
  std::vector<std::uint8_t> runs;
  std::vector<std::uint32_t> widths;
  std::vector<Bytes> blocks;  // whole blocks, quantisation bytes first
};
EntrySpec vbr_entry(std::uint32_t channels, const VbrSpec& spec);

class AbinWriter {
 public:
  // Appends a record; returns its offset. The payload is padded to 16.
  std::uint64_t add(std::uint32_t kind, std::string_view name, const Bytes& payload,
                    std::uint32_t codec = 0, std::uint32_t word2 = 0);
  std::uint64_t next_offset() const { return 48 + body_.size(); }
  std::vector<std::uint8_t> finish() const;

 private:
  Bytes body_;
};

}  // namespace tarvo::data::testing
