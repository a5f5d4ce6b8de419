#include "lib/tarvo2-formats/testing/material_writer.hpp"

#include "lib/tarvo2-formats/testing/byte_writer.hpp"

namespace tarvo2::formats::testing {

std::vector<std::uint8_t> material_object_bytes(const MaterialObjectSpec& spec,
                                                MaterialLayout* layout) {
  BeBuffer out(20);
  const auto material_table = static_cast<std::uint32_t>(out.size());
  const auto channel_table =
      static_cast<std::uint32_t>(material_table + 12 * spec.materials.size());
  const std::size_t texts = channel_table + 32 * spec.channels.size();
  out.resize(texts);
  out.put_u32(0, static_cast<std::uint32_t>(spec.materials.size()));
  out.put_u32(4, static_cast<std::uint32_t>(spec.channels.size()));
  out.put_u32(8, material_table);
  out.put_u32(12, channel_table);
  for (std::size_t i = 0; i < spec.materials.size(); ++i) {
    const MaterialSpec& m = spec.materials[i];
    const std::size_t at = material_table + 12 * i;
    out.put_u32(at, m.channel_count);
    out.put_u32(at + 4, m.value);
    out.put_u32(at + 8, channel_table + 32 * m.first_channel);
  }
  for (std::size_t i = 0; i < spec.channels.size(); ++i) {
    const MaterialChannelSpec& c = spec.channels[i];
    const std::size_t at = channel_table + 32 * i;
    out.put_u32(at, static_cast<std::uint32_t>(out.append_text(c.name)));
    const bool constant = !c.texture_name.has_value();
    out.put_u16(at + 4, static_cast<std::uint16_t>(c.extra_flags | (constant ? 2 : 0)));
    out.put_u16(at + 6, c.second);
    if (constant) {
      for (std::size_t k = 0; k < 4; ++k) out.put_u32(at + 16 + 4 * k, c.words[k]);
    } else {
      out.put_u64(at + 16, c.key);
      out.put_u32(at + 24, static_cast<std::uint32_t>(out.append_text(*c.texture_name)));
      out.put_u32(at + 28, c.extra);
    }
  }
  out.put_u32(16, static_cast<std::uint32_t>(out.size()));
  if (layout != nullptr) *layout = {material_table, channel_table};
  return out.bytes();
}

}  // namespace tarvo2::formats::testing
