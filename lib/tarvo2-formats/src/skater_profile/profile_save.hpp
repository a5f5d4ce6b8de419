#pragma once

// The profile save SKATER.P: a fixed 0x400004-byte memory-card image holding
// a root container of top-level chunks, each a container of sections, each a
// list of length-prefixed tuples. The document keeps every chunk it reads
// whole, so chunks and sections this system does not own are written back
// byte for byte; edits rebuild only the top-level chunk they touch.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/name_hash/text_hashes.hpp"
#include "lib/tarvo2-formats/src/skater_profile/profile_save_error.hpp"
#include "lib/tarvo2-formats/src/skater_profile/save_blocks.hpp"
#include "lib/tarvo2-platform/src/files/atomic_file.hpp"

namespace tarvo2::formats::skater_profile {

inline constexpr std::size_t kProfileSaveSize = 0x400004;
inline constexpr std::uint32_t kMaxRootPayload = 0x3FFFE0;
inline constexpr std::size_t kMaxRootChunk = 0x3FFFF0;
inline constexpr std::uint32_t kRootChunkTag = 0x59F2D89B;
inline constexpr std::uint32_t kSaveVersionChunkTag = 0x00009946;
inline constexpr std::uint32_t kSaveVersionSectionTag = 0x2F201190;
inline constexpr std::uint32_t kSaveVersionValue = 0x00000401;

// A chunk or section tag: h = h * 33 + byte from 0xFFFFFFFF.
constexpr std::uint32_t memcard_name_hash(std::string_view name) {
  return name_hash::hash_name_djb32(name);
}

inline constexpr std::uint32_t kSkaterProfileTag = memcard_name_hash("SKATER_PROFILE");
inline constexpr std::uint32_t kUnlockablesTag = memcard_name_hash("UNLOCKABLES");
inline constexpr std::uint32_t kCacTag = memcard_name_hash("CAC");
static_assert(kSkaterProfileTag == 0xE9F3BBB9 && kUnlockablesTag == 0xA87DCAF2 &&
              kCacTag == 0x00009946);

struct ProfileSaveDocument {
  // The first 20 bytes of the file as read: the old checksum and 16 bytes
  // that are carried unchanged.
  std::array<std::uint8_t, 20> header{};
  // The root header's version word and flag word, carried as read (only the
  // flag's first byte is checked).
  std::uint32_t root_version = 0;
  std::array<std::uint8_t, 4> root_flags{0x01, 0x00, 0x00, 0x00};
  // Top-level chunks in file order, each whole (header, content, zero fill).
  // Chunk 0 is the save-version chunk; lookups by tag start at index 1.
  std::vector<Bytes> chunks;

  bool operator==(const ProfileSaveDocument&) const = default;
};

// A zero header and the save-version chunk alone.
ProfileSaveDocument new_profile_save_document();

base::Result<ProfileSaveDocument, ProfileSaveError> parse_profile_save(
    std::span<const std::uint8_t> file);

// The whole 0x400004-byte image with a fresh checksum.
base::Result<Bytes, ProfileSaveError> encode_profile_save(const ProfileSaveDocument& document);

// Splits a byte range into whole chunks, each copied.
base::Result<std::vector<Bytes>, ProfileSaveError> read_memcard_chunk(
    std::span<const std::uint8_t> range);

struct MemcardSection {
  std::uint32_t version = 0;
  std::vector<Bytes> tuples;
  bool operator==(const MemcardSection&) const = default;
};

// The section's tuples in order, or nothing when the chunk (searched from
// index 1) or the section is absent. A zero-length word ends the list only
// where the section's length field puts the terminator; before that it is
// an empty tuple, so every tuple a writer put is read back.
base::Result<std::optional<MemcardSection>, ProfileSaveError> read_memcard_tuples(
    std::span<const Bytes> chunks, std::uint32_t chunk_tag, std::uint32_t section_tag);

// Replaces the section (or appends it to its chunk). A missing chunk is
// created right after the last of `order_tags` present (searched from the
// end of the list), right after the save-version chunk when the list is
// empty, or at the end; a document without even the save-version chunk is
// refused ("save version absent"). On failure the document is unchanged.
base::Result<void, ProfileSaveError> put_memcard_section(ProfileSaveDocument& document,
                                                         std::uint32_t chunk_tag,
                                                         std::span<const std::uint32_t> order_tags,
                                                         std::uint32_t section_tag,
                                                         std::uint32_t version,
                                                         std::span<const Bytes> tuples);

enum class ProfileSection { kSettings, kProfileData, kMusicPlayer };

inline constexpr std::uint32_t kSettingsSectionTag = memcard_name_hash("ProfileBackEnd::Settings");
inline constexpr std::uint32_t kProfileDataSectionTag =
    memcard_name_hash("ProfileBackEnd::ProfileData");
inline constexpr std::uint32_t kMusicPlayerSectionTag =
    memcard_name_hash("ProfileBackEnd::MusicPlayer");
static_assert(kSettingsSectionTag == 0xB769659D && kProfileDataSectionTag == 0x900625F7 &&
              kMusicPlayerSectionTag == 0x942814DA);

// Puts one of the three SKATER_PROFILE sections and keeps them first in
// their fixed order (Settings, ProfileData, MusicPlayer), other sections
// behind them in their old order. On failure the document is unchanged.
base::Result<void, ProfileSaveError> put_profile_section(ProfileSaveDocument& document,
                                                         ProfileSection section,
                                                         std::uint32_t version,
                                                         std::span<const Bytes> tuples);

// A section found in the document, as a view into its chunk. With
// `every_chunk` the search goes on through later top-level chunks of the
// same tag when the first one lacks the section.
base::Result<std::optional<std::span<const std::uint8_t>>, ProfileSaveError> find_memcard_section(
    std::span<const Bytes> chunks, std::uint32_t chunk_tag, std::uint32_t section_tag,
    bool every_chunk);

// Walks the tuples of one section (at least 12 bytes): the data of each
// must lie inside the section's bytes, and a tuple is read only while its
// data start lies within the section's length field.
class MemcardTupleWalk {
 public:
  enum class Step { kTuple, kEnd, kTruncated };
  explicit MemcardTupleWalk(std::span<const std::uint8_t> section);
  Step next(std::span<const std::uint8_t>& tuple);

 private:
  std::span<const std::uint8_t> section_;
  std::size_t limit_ = 0;
  std::size_t position_ = 16;
};

// Writing the save to disk: the encoder's failure or the host's.
struct ProfileSaveFileError {
  std::variant<ProfileSaveError, platform::files::FileWriteError> cause;
  std::string message() const;
};

// Encodes the document and puts it in place of `path` in one step: the old
// file stays whole until the new one is complete on disk.
base::Result<void, ProfileSaveFileError> write_profile_save_file(
    const std::filesystem::path& path, const ProfileSaveDocument& document);

}  // namespace tarvo2::formats::skater_profile
