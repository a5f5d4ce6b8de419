#include "lib/tarvo2-formats/src/skater_profile/profile_save.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/src/skater_profile/memcard_crc.hpp"

namespace tarvo2::formats::skater_profile {

using base::Err;
using base::Result;
using E = ProfileSaveError;

namespace {

constexpr std::size_t kChunkHeader = 16;
constexpr std::size_t kRootHeaderAt = 0x14;
constexpr std::size_t kRootPayloadAt = 0x24;

Result<std::uint32_t, E> u32_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (bytes.size() < 4 || offset > bytes.size() - 4) return Err(E::kTruncatedU32);
  return base::load_u32_be(bytes, offset);
}

void store_u32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

// Calls `visit` with each whole chunk of the range, in order, without
// copying; stops early when `visit` returns true.
template <typename Visit>
Result<void, E> walk_chunks(std::span<const std::uint8_t> range, Visit&& visit) {
  std::size_t p = 0;
  const std::size_t n = range.size();
  while (p < n) {
    if (n - p < 12) return Err(E::kTruncatedU32);
    const std::uint64_t length = base::load_u32_be(range, p + 8);
    const std::uint64_t size = kChunkHeader + ((length + 3) & ~std::uint64_t{3});
    if (size > std::numeric_limits<std::size_t>::max() - p) return Err(E::kChunkOverflow);
    if (p + size > n) return Err(E::kTruncatedChunk);
    if (visit(range.subspan(p, static_cast<std::size_t>(size)))) break;
    p += static_cast<std::size_t>(size);
  }
  return base::Ok{};
}

std::span<const std::uint8_t> content_of(std::span<const std::uint8_t> chunk) {
  return chunk.subspan(std::min(chunk.size(), kChunkHeader));
}

// Index of the first top-level chunk from index 1 whose tag is `tag`.
Result<std::optional<std::size_t>, E> find_chunk(std::span<const Bytes> chunks, std::uint32_t tag,
                                                 std::size_t from = 1) {
  for (std::size_t i = from; i < chunks.size(); ++i) {
    if (TARVO2_TRY(u32_at(chunks[i], 0)) == tag) return std::optional<std::size_t>(i);
  }
  return std::optional<std::size_t>();
}

Result<std::optional<std::span<const std::uint8_t>>, E> find_section_in(
    std::span<const std::uint8_t> chunk, std::uint32_t section_tag) {
  std::optional<std::span<const std::uint8_t>> found;
  std::optional<E> failure;
  TARVO2_TRY(walk_chunks(content_of(chunk), [&](std::span<const std::uint8_t> section) {
    auto tag = u32_at(section, 0);
    if (!tag) {
      failure = tag.error();
      return true;
    }
    if (*tag == section_tag) {
      found = section;
      return true;
    }
    return false;
  }));
  if (failure) return Err(*failure);
  return found;
}

// One top-level chunk to replace or insert: edits are worked out in full
// before the document is touched, so a failure leaves it as it was.
struct ChunkEdit {
  std::size_t index = 0;
  bool insert = false;
  std::uint32_t tag = 0;
  std::span<const std::uint8_t> old_chunk;  // empty for a new chunk
  std::vector<Bytes> sections;
};

Result<ChunkEdit, E> plan_section_put(const ProfileSaveDocument& document, std::uint32_t chunk_tag,
                                      std::span<const std::uint32_t> order_tags,
                                      std::uint32_t section_tag, std::uint32_t version,
                                      std::span<const Bytes> tuples) {
  Bytes section = build_section_chunk(section_tag, version, tuples);
  const std::span<const Bytes> chunks = document.chunks;
  ChunkEdit edit;
  edit.tag = chunk_tag;
  std::vector<Bytes>& sections = edit.sections;
  const std::optional<std::size_t> found = TARVO2_TRY(find_chunk(chunks, chunk_tag));
  if (found) {
    edit.index = *found;
    edit.old_chunk = chunks[*found];
    sections = TARVO2_TRY(read_memcard_chunk(content_of(edit.old_chunk)));
  } else {
    edit.insert = true;
    // A chunk put first would stand where the save-version chunk belongs:
    // lookups would never find it and the written save would not read.
    if (chunks.empty()) return Err(E::kSaveVersionAbsent);
    if (chunks.size() < 2) {
      edit.index = chunks.size();
    } else if (order_tags.empty()) {
      edit.index = 1;
    } else {
      edit.index = chunks.size();
      for (auto it = order_tags.rbegin(); it != order_tags.rend(); ++it) {
        if (auto at = TARVO2_TRY(find_chunk(chunks, *it))) {
          edit.index = *at + 1;
          break;
        }
      }
    }
  }
  auto same = std::find_if(sections.begin(), sections.end(), [&](const Bytes& s) {
    return s.size() >= 4 && base::load_u32_be(s, 0) == section_tag;
  });
  if (same != sections.end()) {
    *same = std::move(section);
  } else {
    sections.push_back(std::move(section));
  }
  return edit;
}

// Builds the chunk (while the old one is still there to lend its header
// words) and puts it in place.
void apply(ProfileSaveDocument& document, ChunkEdit&& edit) {
  Bytes chunk = rebuild_container_chunk(edit.old_chunk, edit.tag, edit.sections);
  if (edit.insert) {
    document.chunks.insert(document.chunks.begin() + static_cast<std::ptrdiff_t>(edit.index),
                           std::move(chunk));
  } else {
    document.chunks[edit.index] = std::move(chunk);
  }
}

std::uint32_t tag_of(ProfileSection section) {
  switch (section) {
    case ProfileSection::kSettings:
      return kSettingsSectionTag;
    case ProfileSection::kProfileData:
      return kProfileDataSectionTag;
    case ProfileSection::kMusicPlayer:
      return kMusicPlayerSectionTag;
  }
  base::panic("unknown profile section");
}

int profile_order_key(const Bytes& section) {
  if (section.size() < 4) return 3;
  switch (base::load_u32_be(section, 0)) {
    case kSettingsSectionTag:
      return 0;
    case kProfileDataSectionTag:
      return 1;
    case kMusicPlayerSectionTag:
      return 2;
    default:
      return 3;
  }
}

}  // namespace

ProfileSaveDocument new_profile_save_document() {
  ProfileSaveDocument document;
  const Bytes version_tuple[] = {{0x00, 0x00, 0x04, 0x01}};
  const Bytes section = build_section_chunk(kSaveVersionSectionTag, 1, version_tuple);
  document.chunks.push_back(build_container_chunk(kSaveVersionChunkTag, section));
  return document;
}

Result<std::vector<Bytes>, E> read_memcard_chunk(std::span<const std::uint8_t> range) {
  std::vector<Bytes> chunks;
  TARVO2_TRY(walk_chunks(range, [&](std::span<const std::uint8_t> chunk) {
    chunks.emplace_back(chunk.begin(), chunk.end());
    return false;
  }));
  return chunks;
}

Result<ProfileSaveDocument, E> parse_profile_save(std::span<const std::uint8_t> file) {
  if (file.size() != kProfileSaveSize) return Err(E::kWrongSize);
  if (memcard_crc32(file.subspan(4)) != base::load_u32_be(file, 0)) return Err(E::kCrcMismatch);
  if (base::load_u32_be(file, kRootHeaderAt) != kRootChunkTag || file[kRootHeaderAt + 12] != 1) {
    return Err(E::kRootChunkMissing);
  }
  const std::uint32_t root_length = base::load_u32_be(file, kRootHeaderAt + 8);
  if (root_length > kMaxRootPayload) return Err(E::kRootExceedsBuffer);

  ProfileSaveDocument document;
  document.chunks = TARVO2_TRY(read_memcard_chunk(file.subspan(kRootPayloadAt, root_length)));
  if (document.chunks.empty()) return Err(E::kSaveVersionAbsent);
  const std::span<const std::uint8_t> version_chunk = document.chunks.front();
  std::optional<std::span<const std::uint8_t>> first;
  TARVO2_TRY(walk_chunks(content_of(version_chunk), [&](std::span<const std::uint8_t> section) {
    if (!first) first = section;
    return false;
  }));
  if (!first) return Err(E::kSaveVersionTupleAbsent);
  if (TARVO2_TRY(u32_at(*first, 0)) != kSaveVersionSectionTag ||
      TARVO2_TRY(u32_at(*first, 16)) != 4 || TARVO2_TRY(u32_at(*first, 20)) != kSaveVersionValue) {
    return Err(E::kUnsupportedSaveVersion);
  }

  std::copy_n(file.begin(), document.header.size(), document.header.begin());
  document.root_version = base::load_u32_be(file, kRootHeaderAt + 4);
  std::copy_n(file.begin() + kRootHeaderAt + 12, 4, document.root_flags.begin());
  return document;
}

Result<Bytes, E> encode_profile_save(const ProfileSaveDocument& document) {
  std::size_t payload = 0;
  for (const Bytes& chunk : document.chunks) {
    payload += chunk.size();
    if (payload > kMaxRootChunk) return Err(E::kExceedsNativeBuffer);
  }
  if (kChunkHeader + ((payload + 3) & ~std::size_t{3}) > kMaxRootChunk) {
    return Err(E::kExceedsNativeBuffer);
  }
  Bytes file(kProfileSaveSize, 0);
  std::copy(document.header.begin(), document.header.end(), file.begin());
  std::uint8_t* root = file.data() + kRootHeaderAt;
  store_u32(root, kRootChunkTag);
  store_u32(root + 4, document.root_version);
  store_u32(root + 8, static_cast<std::uint32_t>(payload));
  std::copy(document.root_flags.begin(), document.root_flags.end(), root + 12);
  std::uint8_t* out = file.data() + kRootPayloadAt;
  for (const Bytes& chunk : document.chunks) out = std::copy(chunk.begin(), chunk.end(), out);
  store_u32(file.data(), memcard_crc32(std::span<const std::uint8_t>(file).subspan(4)));
  return file;
}

Result<std::optional<std::span<const std::uint8_t>>, E> find_memcard_section(
    std::span<const Bytes> chunks, std::uint32_t chunk_tag, std::uint32_t section_tag,
    bool every_chunk) {
  std::size_t from = 1;
  for (;;) {
    const std::optional<std::size_t> at = TARVO2_TRY(find_chunk(chunks, chunk_tag, from));
    if (!at) return std::optional<std::span<const std::uint8_t>>();
    auto section = TARVO2_TRY(find_section_in(chunks[*at], section_tag));
    if (section || !every_chunk) return section;
    from = *at + 1;
  }
}

MemcardTupleWalk::MemcardTupleWalk(std::span<const std::uint8_t> section) : section_(section) {
  if (section.size() < 12) base::panic("a memcard section of fewer than 12 bytes has no length");
  limit_ = std::min<std::size_t>(section.size(), base::load_u32_be(section, 8));
}

MemcardTupleWalk::Step MemcardTupleWalk::next(std::span<const std::uint8_t>& tuple) {
  if (position_ + 4 > limit_) return Step::kEnd;
  const std::size_t length = base::load_u32_be(section_, position_);
  // The terminator's zero word sits five bytes before the end its length
  // field gives; a zero word anywhere earlier is an empty tuple.
  if (length == 0 && position_ + 5 >= limit_) return Step::kEnd;
  const std::size_t start = position_ + 4;
  if (length > section_.size() - start) return Step::kTruncated;
  tuple = section_.subspan(start, length);
  position_ = start + length;
  return Step::kTuple;
}

Result<std::optional<MemcardSection>, E> read_memcard_tuples(std::span<const Bytes> chunks,
                                                             std::uint32_t chunk_tag,
                                                             std::uint32_t section_tag) {
  const auto section = TARVO2_TRY(find_memcard_section(chunks, chunk_tag, section_tag, false));
  if (!section) return std::optional<MemcardSection>();
  if (section->size() < 12) return Err(E::kTruncatedU32);
  MemcardSection result;
  result.version = base::load_u32_be(*section, 4);
  MemcardTupleWalk walk(*section);
  std::span<const std::uint8_t> tuple;
  for (;;) {
    const auto step = walk.next(tuple);
    if (step == MemcardTupleWalk::Step::kEnd) break;
    if (step == MemcardTupleWalk::Step::kTruncated) return Err(E::kTruncatedTuple);
    result.tuples.emplace_back(tuple.begin(), tuple.end());
  }
  return std::optional<MemcardSection>(std::move(result));
}

Result<void, E> put_memcard_section(ProfileSaveDocument& document, std::uint32_t chunk_tag,
                                    std::span<const std::uint32_t> order_tags,
                                    std::uint32_t section_tag, std::uint32_t version,
                                    std::span<const Bytes> tuples) {
  ChunkEdit edit =
      TARVO2_TRY(plan_section_put(document, chunk_tag, order_tags, section_tag, version, tuples));
  apply(document, std::move(edit));
  return base::Ok{};
}

Result<void, E> put_profile_section(ProfileSaveDocument& document, ProfileSection section,
                                    std::uint32_t version, std::span<const Bytes> tuples) {
  static constexpr std::uint32_t kOrder[] = {kUnlockablesTag, kCacTag};
  // In an empty document the chunk could only go to index 0, where lookups
  // (which start at index 1) would never find it again.
  if (document.chunks.empty()) return Err(E::kProfileSavableAbsent);
  ChunkEdit edit = TARVO2_TRY(
      plan_section_put(document, kSkaterProfileTag, kOrder, tag_of(section), version, tuples));
  std::stable_sort(edit.sections.begin(), edit.sections.end(), [](const Bytes& a, const Bytes& b) {
    return profile_order_key(a) < profile_order_key(b);
  });
  apply(document, std::move(edit));
  return base::Ok{};
}

std::string ProfileSaveFileError::message() const {
  if (const auto* save = std::get_if<ProfileSaveError>(&cause)) {
    return std::string(skater_profile::message(*save));
  }
  return std::get<platform::files::FileWriteError>(cause).message();
}

Result<void, ProfileSaveFileError> write_profile_save_file(const std::filesystem::path& path,
                                                           const ProfileSaveDocument& document) {
  auto image = encode_profile_save(document);
  if (!image) return Err(ProfileSaveFileError{image.error()});
  auto written = platform::files::write_file_atomically(
      path, std::string_view(reinterpret_cast<const char*>(image->data()), image->size()));
  if (!written) return Err(ProfileSaveFileError{written.error()});
  return base::Ok{};
}

}  // namespace tarvo2::formats::skater_profile
