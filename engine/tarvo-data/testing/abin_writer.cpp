#include "engine/tarvo-data/testing/abin_writer.hpp"

#include <bit>
#include <cstring>

#include "engine/tarvo-data/src/fast_string.hpp"

namespace tarvo::data::testing {

Bytes& Bytes::u8(std::uint8_t v) {
  data.push_back(v);
  return *this;
}
Bytes& Bytes::u16(std::uint16_t v) {
  data.push_back(static_cast<std::uint8_t>(v >> 8));
  data.push_back(static_cast<std::uint8_t>(v));
  return *this;
}
Bytes& Bytes::u32(std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    data.push_back(static_cast<std::uint8_t>(v >> shift));
  return *this;
}
Bytes& Bytes::f32(float v) {
  return u32(std::bit_cast<std::uint32_t>(v));
}
Bytes& Bytes::name(std::string_view text, std::size_t words) {
  std::uint32_t packed[8] = {};
  pack_fast_string(text, packed, words);
  for (std::size_t i = 0; i < words; ++i) u32(packed[i]);
  return *this;
}
Bytes& Bytes::zeros(std::size_t count) {
  data.insert(data.end(), count, 0);
  return *this;
}
Bytes& Bytes::align16() {
  return zeros((16 - data.size() % 16) % 16);
}
Bytes& Bytes::bytes(std::initializer_list<std::uint8_t> values) {
  data.insert(data.end(), values.begin(), values.end());
  return *this;
}
Bytes& Bytes::append(const Bytes& other) {
  data.insert(data.end(), other.data.begin(), other.data.end());
  return *this;
}
void Bytes::set_u32(std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) data.at(at + i) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void Bytes::set_f32(std::size_t at, float v) {
  set_u32(at, std::bit_cast<std::uint32_t>(v));
}

Bytes hierarchy_payload(const HierarchySpec& spec) {
  const std::size_t b = spec.parents.size();
  Bytes out;
  out.u16(static_cast<std::uint16_t>(b))
      .u16(spec.flag ? 1 : 0)
      .u32(static_cast<std::uint32_t>(spec.parts.size()));
  for (std::int32_t parent : spec.parents) out.i32(parent);
  for (std::size_t i = 0; i < b; ++i) out.i32(spec.mirrors.empty() ? -1 : spec.mirrors[i]);
  for (const PartSpec& part : spec.parts) {
    out.name(part.name, 6).u32(part.channels).i32(part.first_bone).u16(0).u16(0);
  }
  for (std::size_t i = 0; i < b; ++i) {
    out.name(spec.bone_names.empty() ? "B" + std::to_string(i) : spec.bone_names[i], 5);
  }
  return out;
}

namespace {

// Writes a clip table of the entries at `table` (relative to base 0 of `out`)
// and appends the entry blocks.
void write_table(Bytes& out, std::size_t table, const std::vector<EntrySpec>& entries,
                 bool channel_flag) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const EntrySpec& entry = entries[i];
    if (!entry.present) continue;
    out.align16();
    const std::size_t header = out.size();
    out.set_u32(table + 4 * i, static_cast<std::uint32_t>(header));
    const std::size_t words = channel_flag ? entry.channels : 0;
    const std::size_t data_offset = 16 + 4 * words;
    out.u32((static_cast<std::uint32_t>(entry.data.size()) << 12) | ((entry.channels - 1) << 6))
        .u32(static_cast<std::uint32_t>(entry.data2.size()))
        .u32(static_cast<std::uint32_t>(data_offset))
        .u32(static_cast<std::uint32_t>(data_offset + entry.data.size()));
    for (std::size_t k = 0; k < words; ++k) {
      out.u32(k < entry.channel_words.size() ? entry.channel_words[k]
                                             : std::bit_cast<std::uint32_t>(1.0f));
    }
    out.append(entry.data);
    out.append(entry.data2);
  }
}

}  // namespace

Bytes clip_payload(const ClipSpec& spec) {
  Bytes out;
  out.zeros(32).f32(spec.timing1).f32(spec.frame_count).f32(spec.timing2).u32(0).u32(0);
  const std::uint32_t attribute_count = spec.attribute_count_override != 0xFFFFFFFF
                                            ? spec.attribute_count_override
                                            : static_cast<std::uint32_t>(spec.attributes.size());
  out.u32((spec.channel_flag ? (1u << 29) : 0u) |
          (static_cast<std::uint32_t>(spec.entries.size()) << 8) | attribute_count);
  const std::size_t table = out.size();
  out.zeros(4 * spec.entries.size());
  write_table(out, table, spec.entries, spec.channel_flag);
  out.align16();
  out.set_u32(44, static_cast<std::uint32_t>(out.size()));
  for (const Bytes& attribute : spec.attributes) out.append(attribute);
  return out;
}

Bytes pose_payload(const std::vector<EntrySpec>& entries) {
  Bytes out;
  out.u32(static_cast<std::uint32_t>(entries.size()));
  out.zeros(4 * entries.size());
  write_table(out, 4, entries, false);
  return out;
}

Bytes attribute_record(std::string_view name, std::uint8_t type, const std::vector<float>& values,
                       float first, float second) {
  Bytes out;
  out.u32(static_cast<std::uint32_t>(48 + 4 * values.size())).f32(first).f32(second).name(name, 5);
  out.u8(type).zeros(15);
  for (float v : values) out.f32(v);
  return out;
}

SimplexSpec simple_simplex(std::uint32_t k) {
  SimplexSpec simplex;
  for (std::uint32_t j = 0; j <= k; ++j) {
    simplex.children.push_back(j);
    simplex.scalars.push_back(static_cast<float>(j));
    simplex.matrix_rows.emplace_back(k, 0.5f);
    simplex.normals.emplace_back(k, 1.0f);
  }
  return simplex;
}

Bytes blend_space_payload(const BlendSpaceSpec& spec) {
  const auto k = static_cast<std::uint32_t>(spec.dimensions.size());
  Bytes out;
  out.u32(static_cast<std::uint32_t>(spec.children.size())).u32(20).u32(0).u32(0);
  out.u32(spec.count_n_override != 0xFFFFFFFF ? spec.count_n_override : k);
  for (const std::string& child : spec.children) out.name(child, 6);
  out.align16();
  const std::size_t b = out.size();
  out.set_u32(12, static_cast<std::uint32_t>(b));
  Bytes block;
  block.u32(0).zeros(24).u32(spec.dimension_override ? spec.dimension_override : k);
  block.u32(44).u32(static_cast<std::uint32_t>(spec.simplices.size())).u32(0);
  for (const std::string& dimension : spec.dimensions) block.name(dimension, 5);
  block.set_u32(40, static_cast<std::uint32_t>(block.size()));
  const std::size_t d = k + 1;
  for (const SimplexSpec& simplex : spec.simplices) {
    Bytes entry;
    entry.u32(0).u32(0).u32(0).u32(0);
    entry.u32(simplex.vertex_count_override ? simplex.vertex_count_override
                                            : static_cast<std::uint32_t>(d));
    for (std::size_t j = 0; j < d; ++j) {
      for (std::size_t i = 0; i < d; ++i) {
        entry.f32(j < simplex.matrix_rows.size() && i < simplex.matrix_rows[j].size()
                      ? simplex.matrix_rows[j][i]
                      : 0.0f);
      }
    }
    entry.set_u32(4, static_cast<std::uint32_t>(entry.size()));
    for (std::uint32_t child : simplex.children) entry.u32(child);
    entry.set_u32(8, static_cast<std::uint32_t>(entry.size()));
    for (float scalar : simplex.scalars) entry.f32(scalar);
    entry.set_u32(12, static_cast<std::uint32_t>(entry.size()));
    for (const auto& normal : simplex.normals) {
      entry.u32(static_cast<std::uint32_t>(normal.size()));
      for (std::size_t i = 0; i < k; ++i) entry.f32(i < normal.size() ? normal[i] : 0.0f);
    }
    entry.set_u32(0, static_cast<std::uint32_t>(entry.size()));
    block.append(entry);
  }
  block.set_u32(0, static_cast<std::uint32_t>(block.size()));
  out.append(block);
  return out;
}

Bytes phase_blend_payload(std::string_view parameter, const std::vector<std::string>& children) {
  Bytes out;
  out.zeros(8).u32(static_cast<std::uint32_t>(children.size())).u32(0).name(parameter, 5);
  for (const std::string& child : children) out.name(child, 6);
  return out;
}

Bytes selector_payload(std::string_view parameter, const std::vector<std::string>& children,
                       const std::vector<std::string>& keys) {
  Bytes out;
  out.name(parameter, 5).u32(32).u32(0).u32(static_cast<std::uint32_t>(keys.size()));
  for (const std::string& child : children) out.name(child, 6);
  if (children.empty()) out.zeros(24);
  out.set_u32(24, static_cast<std::uint32_t>(out.size()));
  for (const std::string& key : keys) out.name(key, 5);
  return out;
}

Bytes selection_space_payload(const SelectionSpaceSpec& spec) {
  const auto d = static_cast<std::uint32_t>(spec.parameters.size());
  const std::uint32_t stride = spec.stride ? spec.stride : 32 + 4 * d;
  Bytes out;
  out.u32(d).u32(16).u32(static_cast<std::uint32_t>(spec.candidates.size())).u32(0);
  for (const std::string& parameter : spec.parameters) {
    out.name(parameter, 6).u32(9).f32(1).f32(2).f32(3);
  }
  out.set_u32(12, static_cast<std::uint32_t>(out.size()));
  if (spec.candidates.empty()) out.u32(stride);
  for (const CandidateSpec& candidate : spec.candidates) {
    Bytes entry;
    entry.u32(stride).name(candidate.name, 6).u32(32);
    for (float v : candidate.values) entry.f32(v);
    if (entry.size() < stride) entry.zeros(stride - entry.size());
    entry.data.resize(stride);
    out.append(entry);
  }
  return out;
}

EntrySpec vbr_entry(std::uint32_t channels, const VbrSpec& spec) {
  EntrySpec entry;
  entry.channels = channels;
  Bytes& c = entry.data;
  c.u16(static_cast<std::uint16_t>(spec.runs.size())).u16(spec.frames);
  c.f32(spec.magnitude1).f32(spec.magnitude2).u8(spec.type_count);
  c.u8(static_cast<std::uint8_t>(spec.dictionary.size())).zeros(2);
  for (float v : spec.dictionary) c.f32(v);
  for (const Bytes& block : spec.blocks) c.u16(static_cast<std::uint16_t>(block.size()));
  c.align16();
  for (std::size_t t = 0; t < 3; ++t) {
    const VbrTypeSpec& type = spec.types[t];
    c.u16(type.animated).u16(type.constant).f32(type.minimum).f32(type.maximum);
    c.u8(spec.components[t]).zeros(3);
  }
  Bytes& e = entry.data2;
  for (std::uint8_t index : spec.constant_indices) e.u8(index);
  for (std::uint8_t run : spec.runs) e.u8(run);
  for (std::uint32_t width : spec.widths) e.u32(width);
  for (const Bytes& block : spec.blocks) e.append(block);
  return entry;
}

std::uint64_t AbinWriter::add(std::uint32_t kind, std::string_view name, const Bytes& payload,
                              std::uint32_t codec, std::uint32_t word2) {
  const std::uint64_t offset = next_offset();
  Bytes padded = payload;
  padded.align16();
  body_.u32(static_cast<std::uint32_t>(48 + padded.size())).u32(kind).u32(codec).u32(word2);
  body_.name(name, 6).zeros(8).append(padded);
  return offset;
}

std::vector<std::uint8_t> AbinWriter::finish() const {
  Bytes out;
  out.u32(static_cast<std::uint32_t>(48 + body_.size())).u32(1).zeros(40).append(body_);
  return out.data;
}

}  // namespace tarvo::data::testing
