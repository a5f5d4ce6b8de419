#pragma once

// Builders of small synthetic animation banks for tests and fuzz seeds:
// big-endian payload bytes assembled field by field, records framed with
// their 48-byte headers and 16-byte alignment, and the common payloads
// (hierarchy, clip with its clip table, pose) described as plain structs.

#include <cstdint>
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
