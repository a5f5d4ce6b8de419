#include "lib/tarvo2-formats/src/cac_parts/cac_payload.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/src/cac_parts/cac_backend.hpp"
#include "lib/tarvo2-formats/src/skater_profile/save_blocks.hpp"

namespace tarvo2::formats::cac_parts {

using base::Err;
using base::Result;
using skater_profile::Bytes;
using skater_profile::ProfileSaveDocument;
using skater_profile::ProfileSaveError;

namespace {

constexpr std::size_t kChunkHeader = 16;

CacPayloadError from_save_error(ProfileSaveError error) {
  return CacPayloadError{std::string(skater_profile::message(error))};
}

Result<std::uint32_t, CacPayloadError> tag_of(std::span<const std::uint8_t> block) {
  if (block.size() < 4) return Err(CacPayloadError{"truncated u32"});
  return base::load_u32_be(block, 0);
}

Result<std::vector<Bytes>, CacPayloadError> sections_of(std::span<const std::uint8_t> chunk) {
  auto sections =
      skater_profile::read_memcard_chunk(chunk.subspan(std::min(chunk.size(), kChunkHeader)));
  if (!sections) return Err(from_save_error(sections.error()));
  return std::move(*sections);
}

}  // namespace

Result<std::optional<CacRecord>, CacPayloadError> parse_cac_payload(
    const ProfileSaveDocument& document) {
  const auto section = skater_profile::find_memcard_section(
      document.chunks, skater_profile::kCacTag, kCacBackendSectionTag, true);
  if (!section) return Err(from_save_error(section.error()));
  if (!*section) return std::optional<CacRecord>{};
  return read_cac_backend_section(**section);
}

Result<void, CacPayloadError> put_cac_payload(ProfileSaveDocument& document,
                                              const CacRecord& record) {
  const Bytes encoded = TARVO2_TRY(encode_cac_record(record));

  // Every rewritten chunk is worked out before the document is touched.
  std::vector<std::pair<std::size_t, Bytes>> rewritten;
  for (std::size_t i = 1; i < document.chunks.size(); ++i) {
    const Bytes& chunk = document.chunks[i];
    if (TARVO2_TRY(tag_of(chunk)) != skater_profile::kCacTag) continue;
    std::vector<Bytes> sections = TARVO2_TRY(sections_of(chunk));
    bool changed = false;
    for (Bytes& section : sections) {
      if (TARVO2_TRY(tag_of(section)) != kCacBackendSectionTag) continue;
      const std::vector<Bytes> tuples = TARVO2_TRY(rewrite_cac_backend_tuples(section, encoded));
      section =
          skater_profile::build_section_chunk(kCacBackendSectionTag, kCacBackendVersion, tuples);
      changed = true;
    }
    if (changed)
      rewritten.emplace_back(
          i, skater_profile::rebuild_container_chunk(chunk, skater_profile::kCacTag, sections));
  }

  if (rewritten.empty()) {
    const Bytes section = skater_profile::build_section_chunk(
        kCacBackendSectionTag, kCacBackendVersion, new_cac_backend_tuples(encoded));
    document.chunks.push_back(
        skater_profile::build_container_chunk(skater_profile::kCacTag, section));
    return base::Ok{};
  }
  for (auto& [index, chunk] : rewritten) document.chunks[index] = std::move(chunk);
  return base::Ok{};
}

}  // namespace tarvo2::formats::cac_parts
