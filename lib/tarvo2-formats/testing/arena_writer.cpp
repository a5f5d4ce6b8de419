#include "lib/tarvo2-formats/testing/arena_writer.hpp"

#include <algorithm>

namespace tarvo2::formats::testing {

std::uint32_t ArenaWriter::add_object(std::uint32_t type, std::span<const std::uint8_t> bytes) {
  objects_.push_back({type, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
  return static_cast<std::uint32_t>(objects_.size() - 1);
}

void ArenaWriter::set_sections(std::vector<std::uint32_t> external_ids,
                               std::vector<std::array<std::uint32_t, 4>> subreferences) {
  has_sections_ = true;
  external_ids_ = std::move(external_ids);
  subreferences_ = std::move(subreferences);
}

arena::ArenaResources ArenaWriter::resources(SectionLayout* layout) const {
  std::array<BeBuffer, arena::kArenaResourceCount> res;
  BeBuffer& r0 = res[0];
  r0.put_bytes(0, arena::kArenaSignature);
  r0.put_u8(12, 1);
  r0.put_u8(13, arena::kArenaPointerSizeBits);
  const auto count = static_cast<std::uint32_t>(objects_.size());
  r0.put_u32(32, count);
  r0.put_u32(36, count);
  r0.put_u32(48, arena::kArenaHeaderSize);
  r0.resize(arena::kArenaHeaderSize + arena::kArenaDictionaryEntrySize * objects_.size());

  SectionLayout where;
  if (has_sections_) {
    const std::size_t m = r0.size();
    where.manifest = m;
    r0.put_u32(52, static_cast<std::uint32_t>(m));
    r0.put_u32(m, arena::kArenaSectionManifest);
    r0.put_u32(m + 4, 3);
    r0.put_u32(m + 8, 12);
    // Section records follow the three-entry offset table.
    where.external = m + 36;
    const std::size_t ids_end = where.external + 24 + 4 * external_ids_.size();
    where.subreferences = ids_end;
    r0.put_u32(m + 12, 24);
    r0.put_u32(m + 16, static_cast<std::uint32_t>(where.external - m));
    r0.put_u32(m + 20, static_cast<std::uint32_t>(where.subreferences - m));
    r0.put_u32(m + 24, arena::kArenaSectionManifest);
    r0.put_u32(where.external, arena::kArenaSectionExternalArenas);
    r0.put_u32(where.external + 4, static_cast<std::uint32_t>(3 + external_ids_.size()));
    for (std::size_t i = 0; i < external_ids_.size(); ++i) {
      r0.put_u32(where.external + 24 + 4 * i, external_ids_[i]);
    }
    const std::size_t s = where.subreferences;
    const std::size_t records = s + 28;
    const std::size_t second = records + 24 * subreferences_.size();
    const auto n = static_cast<std::uint32_t>(subreferences_.size());
    r0.put_u32(s, arena::kArenaSectionSubreferences);
    r0.put_u32(s + 4, n);
    r0.put_u32(s + 16, static_cast<std::uint32_t>(records));
    r0.put_u32(s + 20, static_cast<std::uint32_t>(second));
    r0.put_u32(s + 24, n);
    for (std::size_t i = 0; i < subreferences_.size(); ++i) {
      for (std::size_t w = 0; w < 4; ++w)
        r0.put_u32(records + 24 * i + 4 * w, subreferences_[i][w]);
    }
    r0.resize(second + 8 * subreferences_.size());
  }

  for (std::size_t i = 0; i < objects_.size(); ++i) {
    const Object& object = objects_[i];
    const std::size_t resource = arena::arena_resource_for_type(object.type);
    const std::size_t offset = res[resource].append_bytes(object.bytes);
    const std::size_t entry = arena::kArenaHeaderSize + arena::kArenaDictionaryEntrySize * i;
    r0.put_u32(entry, static_cast<std::uint32_t>(offset));
    r0.put_u32(entry + 8, static_cast<std::uint32_t>(object.bytes.size()));
    r0.put_u32(entry + 20, object.type);
  }
  for (std::size_t i = 0; i < arena::kArenaResourceCount; ++i) {
    r0.put_u32(68 + 8 * i, static_cast<std::uint32_t>(res[i].size()));
  }

  if (layout) *layout = where;
  arena::ArenaResources out;
  for (std::size_t i = 0; i < arena::kArenaResourceCount; ++i) out[i] = std::move(res[i].bytes());
  return out;
}

std::vector<std::uint8_t> ArenaWriter::file(SectionLayout* layout) const {
  const arena::ArenaResources res = resources(layout);
  std::vector<std::uint8_t> out;
  for (const auto& r : res) out.insert(out.end(), r.begin(), r.end());
  return out;
}

}  // namespace tarvo2::formats::testing
