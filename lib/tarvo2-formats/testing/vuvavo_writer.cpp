#include "lib/tarvo2-formats/testing/vuvavo_writer.hpp"

#include <bit>
#include <stdexcept>

#include "lib/tarvo2-formats/src/vuvavo/fast_string.hpp"
#include "lib/tarvo2-formats/testing/byte_writer.hpp"

namespace tarvo2::formats::testing {

namespace {

template <typename Words>
Bytes words_bytes(const Words& words) {
  Bytes out;
  for (const std::uint32_t w : words) append_be(out, w, 4);
  return out;
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
void append_f32(Bytes& out, float v) { append_be(out, std::bit_cast<std::uint32_t>(v), 4); }
void pad_to(Bytes& out, std::size_t multiple, std::uint8_t fill = 0) {
  while (out.size() % multiple != 0) out.push_back(fill);
}

}  // namespace

Bytes fast_string30_bytes(std::string_view name) {
  auto words = vuvavo::pack_fast_string30(name);
  if (!words) throw std::invalid_argument("name does not pack");
  return words_bytes(*words);
}

Bytes fast_string36_bytes(std::string_view name) {
  auto words = vuvavo::pack_fast_string36(name);
  if (!words) throw std::invalid_argument("name does not pack");
  return words_bytes(*words);
}

std::size_t VuvavoFileWriter::add_record(std::uint32_t kind, std::string_view name,
                                         const Bytes& payload, std::uint32_t compression_word,
                                         std::uint32_t fourth_word) {
  Bytes padded = payload;
  pad_to(padded, 16);
  const std::size_t offset = 48 + records_.size();
  append_be(records_, 48 + padded.size(), 4);
  append_be(records_, kind, 4);
  append_be(records_, compression_word, 4);
  append_be(records_, fourth_word, 4);
  append(records_, fast_string36_bytes(name));
  records_.resize(records_.size() + 8);
  append(records_, padded);
  return offset;
}

Bytes VuvavoFileWriter::bytes() const {
  Bytes out;
  append_be(out, 48 + records_.size(), 4);
  append_be(out, 1, 4);
  append_be(out, 0, 4);
  append_be(out, 0, 4);
  append(out, fast_string36_bytes(name_));
  out.resize(48);
  append(out, records_);
  return out;
}

HierarchySpec single_part_hierarchy(std::uint32_t bones) {
  HierarchySpec spec;
  for (std::uint32_t i = 0; i < bones; ++i) spec.parents.push_back(i == 0 ? 0xFFFFFFFF : i - 1);
  spec.parts.push_back(HierarchyPartSpec{"body", bones, 0, true, 0});
  return spec;
}

Bytes hierarchy_payload(const HierarchySpec& spec) {
  Bytes out;
  const std::size_t n = spec.parents.size();
  append_be(out, n, 2);
  append_be(out, spec.trajectory ? 1 : 0, 2);
  append_be(out, spec.parts.size(), 4);
  for (const auto p : spec.parents) append_be(out, p, 4);
  for (std::size_t i = 0; i < n; ++i) append_be(out, i < spec.second.size() ? spec.second[i] : 0, 4);
  for (const auto& part : spec.parts) {
    append(out, fast_string36_bytes(part.name));
    append_be(out, part.bones, 4);
    append_be(out, part.first_bone, 4);
    append_be(out, part.animated ? 1 : 0, 2);
    append_be(out, part.name_index, 2);
  }
  for (std::size_t i = 0; i < n; ++i) {
    append(out, fast_string30_bytes(i < spec.bone_names.size() ? spec.bone_names[i]
                                                               : "b" + std::to_string(i)));
  }
  return out;
}

AttributeSpec attribute(std::string_view name, std::uint8_t kind, float window_start,
                        float window_end, float scalar) {
  AttributeSpec spec;
  spec.name = name;
  spec.kind = kind;
  spec.window_start = window_start;
  spec.window_end = window_end;
  spec.scalar = scalar;
  return spec;
}

Bytes attribute_bytes(const AttributeSpec& spec, std::size_t position) {
  const std::size_t value_at = (position + 36 + 15) / 16 * 16;
  Bytes value;
  switch (spec.kind) {
    case 0:
      append_f32(value, spec.scalar);
      break;
    case 1:
      for (const auto w : spec.words) append_be(value, w, 4);
      break;
    case 3:
      append(value, fast_string30_bytes(spec.value_name));
      append_be(value, spec.value_word, 4);
      break;
    default:
      value = spec.raw;
      break;
  }
  Bytes out;
  append_be(out, value_at - position + value.size(), 4);
  append_f32(out, spec.window_start);
  append_f32(out, spec.window_end);
  append(out, fast_string30_bytes(spec.name));
  out.push_back(spec.kind);
  out.resize(value_at - position);
  append(out, value);
  return out;
}

namespace {

// A part's 16-byte header, its compression header and data, then trailing.
Bytes part_bytes(const PartSpec& part, std::uint32_t descriptor) {
  Bytes out;
  append_be(out, descriptor, 4);
  append_be(out, part.data.size(), 4);
  append_be(out, 16, 4);
  append_be(out, 16 + part.header.size(), 4);
  append(out, part.header);
  append(out, part.data);
  append(out, part.trailing);
  return out;
}

std::uint32_t bones_bits(std::uint32_t bones) { return ((bones - 1) & 0x3F) << 6; }

}  // namespace

Bytes clip_payload(const ClipSpec& spec) {
  Bytes out(32, 0);
  append_f32(out, spec.frames_per_second);
  append_f32(out, spec.frame_count);
  append_f32(out, spec.base_speed);
  const std::size_t attribute_offset_at = out.size();
  append_be(out, 0, 4);
  append_be(out, 0, 4);
  out.push_back(spec.flags);
  out.push_back(0);
  out.push_back(static_cast<std::uint8_t>(spec.parts.size()));
  out.push_back(static_cast<std::uint8_t>(spec.attributes.size()));
  const std::size_t table_at = out.size();
  out.resize(out.size() + 4 * spec.parts.size());
  for (std::size_t i = 0; i < spec.parts.size(); ++i) {
    const PartSpec& part = spec.parts[i];
    store_be(out, table_at + 4 * i,
             (std::uint32_t{part.table_byte} << 24) | static_cast<std::uint32_t>(out.size()), 4);
    append(out, part_bytes(part, bones_bits(part.bones) | part.descriptor_extra));
  }
  if (!spec.attributes.empty()) {
    store_be(out, attribute_offset_at, out.size(), 4);
    for (const auto& a : spec.attributes) append(out, attribute_bytes(a, out.size()));
  }
  return out;
}

Bytes pose_payload(const std::vector<PartSpec>& parts) {
  Bytes out;
  append_be(out, parts.size(), 4);
  out.resize(4 + 4 * parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const PartSpec& part = parts[i];
    store_be(out, 4 + 4 * i,
             (std::uint32_t{part.table_byte} << 24) | static_cast<std::uint32_t>(out.size()), 4);
    const std::uint32_t descriptor = (static_cast<std::uint32_t>(i) << 1) | bones_bits(part.bones) |
                                     (static_cast<std::uint32_t>(part.header.size()) << 12) |
                                     part.descriptor_extra;
    append(out, part_bytes(part, descriptor));
  }
  // The last part runs to the end of the record, whose fill is padding.
  if (!parts.empty()) pad_to(out, 16, 0xCD);
  return out;
}

Bytes raw_header(std::uint32_t bones, std::uint32_t scale_mask, std::uint32_t rotation_mask,
                 std::uint32_t translation_mask, bool packed_rotation) {
  const auto count = [](std::uint32_t m) { return static_cast<std::uint32_t>(std::popcount(m)); };
  const std::uint32_t stride = 12 * (count(scale_mask) + count(translation_mask)) +
                               count(rotation_mask) * (packed_rotation ? 4 : 16);
  Bytes out;
  for (const auto m : {scale_mask, rotation_mask, translation_mask}) {
    append_be(out, m, 4);
    append_be(out, 0, 4);
  }
  append_be(out, stride, 2);
  out.push_back(static_cast<std::uint8_t>(bones - 1));
  out.push_back(0);
  out.push_back(packed_rotation ? 1 : 0);
  out.resize(32);
  return out;
}

Bytes raw_frame(const std::vector<vuvavo::VuvavoSqt>& bones, std::uint32_t scale_mask,
                std::uint32_t rotation_mask, std::uint32_t translation_mask) {
  Bytes out;
  const auto has = [](std::uint32_t mask, std::size_t b) { return b < 32 && ((mask >> b) & 1) != 0; };
  for (std::size_t b = 0; b < bones.size(); ++b) {
    if (has(scale_mask, b)) for (int i = 0; i < 3; ++i) append_f32(out, bones[b].scale[i]);
    if (has(rotation_mask, b)) for (int i = 0; i < 4; ++i) append_f32(out, bones[b].rotation[i]);
    if (has(translation_mask, b)) {
      for (int i = 0; i < 3; ++i) append_f32(out, bones[b].translation[i]);
    }
  }
  return out;
}

std::vector<VbrChannelSpec> vbr_sqt_channels(std::uint16_t animated, std::uint16_t constant) {
  return {VbrChannelSpec{animated, constant, 0.0f, 2.0f, 3},
          VbrChannelSpec{animated, constant, -1.0f, 1.0f, 4},
          VbrChannelSpec{animated, constant, -10.0f, 10.0f, 3}};
}

Bytes vbr_header(const VbrPartSpec& spec) {
  Bytes out;
  append_be(out, spec.runs.size(), 2);
  append_be(out, spec.frame_count, 2);
  append_f32(out, spec.scale_a);
  append_f32(out, spec.scale_b);
  out.push_back(static_cast<std::uint8_t>(spec.channels.size()));
  out.push_back(static_cast<std::uint8_t>(spec.dictionary.size()));
  out.push_back(0);
  out.push_back(0);
  for (const float d : spec.dictionary) append_f32(out, d);
  const std::size_t blocks = (spec.frame_count + 7u) / 8u;
  for (std::size_t i = 0; i < blocks; ++i) {
    const std::size_t size =
        i < spec.blocks.size() ? vbr_block(spec.blocks[i], spec.widths).size() : 0;
    append_be(out, size, 2);
  }
  pad_to(out, 16);
  for (const auto& c : spec.channels) {
    append_be(out, c.animated, 2);
    append_be(out, c.constant, 2);
    append_f32(out, c.minimum);
    append_f32(out, c.maximum);
    out.push_back(c.components);
    out.resize(out.size() + 3);
  }
  return out;
}

Bytes vbr_block(const VbrBlockSpec& block, const std::vector<std::uint32_t>& widths) {
  std::vector<bool> bitmap;
  std::vector<bool> payload;
  for (std::size_t r = 0; r < widths.size(); ++r) {
    for (unsigned k = 0; k < 8; ++k) {
      const unsigned w = (widths[r] >> (4 * k)) & 0xF;
      const int v = r < block.rows.size() ? block.rows[r][k] : 0;
      if (w == 0) continue;
      bitmap.push_back(v != 0);
      if (v == 0) continue;
      payload.push_back(v > 0);
      const unsigned magnitude = static_cast<unsigned>(v < 0 ? -v : v);
      for (unsigned b = 0; b < w; ++b) payload.push_back(((magnitude >> b) & 1) != 0);
    }
  }
  const auto pack_bits = [](const std::vector<bool>& bits) {
    Bytes out((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i) {
      if (bits[i]) out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | (1u << (i % 8)));
    }
    return out;
  };
  const std::size_t s = bitmap.size();
  Bytes out = {block.quality[0], block.quality[1], block.quality[2],
               static_cast<std::uint8_t>(block.count_override >= 0 ? block.count_override
                                         : s < 256                 ? s
                                                                   : 0)};
  append(out, pack_bits(bitmap));
  append(out, pack_bits(payload));
  return out;
}

Bytes vbr_data(const VbrPartSpec& spec) {
  Bytes out = spec.constant_indices;
  append(out, spec.runs);
  for (const auto w : spec.widths) append_be(out, w, 4);
  for (const auto& b : spec.blocks) append(out, vbr_block(b, spec.widths));
  return out;
}

Bytes phase_blend_payload(std::string_view attribute, const std::vector<std::string>& children,
                          const std::vector<AttributeSpec>& attributes) {
  Bytes out;
  append_be(out, attributes.size(), 4);
  append_be(out, 0, 4);
  append_be(out, children.size(), 4);
  append_be(out, 0, 4);
  append(out, fast_string30_bytes(attribute));
  for (const auto& c : children) append(out, fast_string36_bytes(c));
  if (!attributes.empty()) {
    pad_to(out, 16);
    store_be(out, 4, out.size(), 4);
    for (const auto& a : attributes) append(out, attribute_bytes(a, out.size()));
  }
  return out;
}

}  // namespace tarvo2::formats::testing
