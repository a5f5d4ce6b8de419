#include "lib/tarvo2-formats/testing/render_mesh_writer.hpp"

#include <bit>
#include <stdexcept>

#include "lib/tarvo2-formats/testing/arena_writer.hpp"
#include "lib/tarvo2-formats/testing/byte_writer.hpp"

namespace tarvo2::formats::testing {

namespace {

constexpr std::uint32_t kDescriptor = 0x000200E9;
constexpr std::uint32_t kHelper = 0x00020081;
constexpr std::uint32_t kVertexHeader = 0x000200EA;
constexpr std::uint32_t kIndexHeader = 0x000200EB;
constexpr std::uint32_t kBlob = 0x00010031;
constexpr std::uint32_t kMeshRecord = 0x00EB0023;

}  // namespace

void put_f32(std::vector<std::uint8_t>& out, float value) {
  append_be(out, std::bit_cast<std::uint32_t>(value), 4);
}
void put_i16(std::vector<std::uint8_t>& out, std::int16_t value) {
  append_be(out, static_cast<std::uint16_t>(value), 2);
}
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value) { append_be(out, value, 2); }
void put_hend3n(std::vector<std::uint8_t>& out, std::int32_t x, std::int32_t y, std::int32_t z) {
  const auto bits = [](std::int32_t v, unsigned width) {
    return static_cast<std::uint32_t>(v) & ((1u << width) - 1);
  };
  append_be(out, bits(x, 11) | bits(y, 11) << 11 | bits(z, 10) << 22, 4);
}

RenderMeshFixture render_mesh(const RenderMeshSpec& spec) {
  ArenaWriter w;
  RenderMeshFixture f;
  // Link 0 means absent, so the first dictionary entry is never linked.
  w.add_object(0x00010000, std::vector<std::uint8_t>(4));

  BeBuffer descriptor(16 + 16 * spec.elements.size());
  descriptor.put_u32(4, 0xD0D0);
  descriptor.put_u16(8, static_cast<std::uint16_t>(spec.elements.size()));
  for (std::size_t i = 0; i < spec.elements.size(); ++i) {
    const MeshElementSpec& e = spec.elements[i];
    const std::size_t at = 16 + 16 * i;
    descriptor.put_u16(at, e.stream);
    descriptor.put_u16(at + 2, e.offset);
    descriptor.put_u32(at + 4, e.format);
    descriptor.put_u8(at + 9, e.usage);
    descriptor.put_u8(at + 10, e.usage_index);
    descriptor.put_u8(at + 11, e.element_type);
  }
  f.descriptor_link = w.add_object(kDescriptor, descriptor.bytes());

  for (std::size_t s = 0; s < spec.streams.size(); ++s) {
    const std::uint32_t blob = w.add_object(kBlob, spec.streams[s]);
    BeBuffer header(40);
    header.put_u32(24, blob << 2 | 1);
    const auto size = s < spec.stream_sizes.size() && spec.stream_sizes[s]
                          ? *spec.stream_sizes[s]
                          : static_cast<std::uint32_t>(spec.streams[s].size());
    header.put_u32(32, size);
    f.vertex_header_links.push_back(w.add_object(kVertexHeader, header.bytes()));
  }

  std::vector<std::uint8_t> index_bytes;
  const bool wide = (spec.index_flags & 0xC0) == 0xC0;
  for (const std::uint32_t i : spec.indices) append_be(index_bytes, i, wide ? 4 : 2);
  const std::uint32_t index_blob = w.add_object(kBlob, index_bytes);
  BeBuffer index_header(36);
  index_header.put_u8(0, spec.index_flags);
  index_header.put_u32(24, index_blob);
  index_header.put_u32(32, spec.header_index_count.value_or(static_cast<std::uint32_t>(spec.indices.size())));
  f.index_header_link = w.add_object(kIndexHeader, index_header.bytes());

  BeBuffer helper(8);
  const std::vector<std::uint32_t> index_links =
      spec.index_link_in_record ? std::vector<std::uint32_t>{} : std::vector<std::uint32_t>{f.index_header_link};
  helper.put_u32(0, static_cast<std::uint32_t>(index_links.size()));
  helper.put_u32(4, static_cast<std::uint32_t>(f.vertex_header_links.size()));
  for (const std::uint32_t l : index_links) helper.append_u32(l);
  for (const std::uint32_t l : f.vertex_header_links) helper.append_u32(l);
  f.helper_link = w.add_object(kHelper, helper.bytes());

  BeBuffer record(96);
  for (std::uint32_t k = 0; k < 8; ++k) record.put_u32(4 * k, 0x3F800000 + k);
  record.put_u32(32, spec.vertex_count);
  record.put_u32(40, f.descriptor_link);
  record.put_u32(44, f.helper_link);
  if (spec.index_link_in_record) record.put_u32(48, f.index_header_link);
  record.put_u32(56, static_cast<std::uint32_t>(spec.draws.size()));
  if (!spec.draws.empty()) {
    record.put_u32(68, static_cast<std::uint32_t>(record.size()));
    for (const MeshDrawSpec& d : spec.draws) {
      record.append_u32(d.primitive_type);
      record.append_u32(static_cast<std::uint32_t>(d.base_vertex));
      record.append_u32(d.start_index);
      record.append_u32(d.index_count);
    }
  }
  f.record = record.bytes();
  f.record_link = w.add_object(kMeshRecord, f.record);

  f.file = w.file();
  f.sections = w.resources();
  auto parsed = arena::parse_arena_header(f.sections);
  if (!parsed) throw std::logic_error("render_mesh wrote an arena it cannot read");
  f.dictionary = std::move(*parsed);
  return f;
}

}  // namespace tarvo2::formats::testing
