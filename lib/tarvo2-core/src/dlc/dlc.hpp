#pragma once

// Downloadable content of the original game: which packs are known, how a
// linked file is judged to belong to this game, which archive entries carry
// pack content, and the packs' unlock lists and localised text files.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/stfs/stfs_package.hpp"

namespace tarvo2::core {

// The header of a package of this game carries this title identifier and
// content type.
inline constexpr std::uint32_t kGameTitleId = 0x5A4B1C3E;
inline constexpr std::uint32_t kDlcContentType = 2;

struct DlcPack {
  std::string_view marker;  // game path of the file that identifies the pack
  std::string_view title;
  std::string_view description;
};

// The known packs, in the order they are looked for.
extern const std::array<DlcPack, 6> kDlcPacks;

// The failure of linking one file; its text follows the file's path in the
// callers' messages.
struct DlcLinkError {
  enum class Kind { kUnreadable, kNotThisGame, kNotDlcFile };
  Kind kind = Kind::kNotDlcFile;
  std::string detail;  // kUnreadable: what could not be read

  static DlcLinkError unreadable(std::string message) { return {Kind::kUnreadable, std::move(message)}; }
  static DlcLinkError not_this_game() { return {Kind::kNotThisGame, {}}; }
  static DlcLinkError not_dlc_file() { return {Kind::kNotDlcFile, {}}; }

  std::string message() const;
};

// An archive entry name with '/' turned into '\'; letter case kept.
std::string normalize_dlc_entry_name(std::string_view name);

// True for names (normalised, any letter case) of files that only packs
// carry: unlock lists, attribute databases and world-stream data.
bool is_dlc_content_name(std::string_view name);

// The first known pack, in table order, whose marker one of the archives
// holds (names compared ignoring ASCII case, either separator). Each element
// is the entry names of one archive, in archive order.
const DlcPack* identify_dlc_pack(std::span<const std::vector<std::string>> archive_entry_names);

// True when `lower_name` (normalised, ASCII-lower-cased) names a file lying
// directly in `prefix` with `extension`, and is at least 4 characters longer
// than the prefix.
bool dlc_name_in_folder(std::string_view lower_name, std::string_view prefix,
                        std::string_view extension);

// The three scans over the run-time archives.
bool is_dlc_database_name(std::string_view name);        // data\db\*.qlt
bool is_dlc_subtitle_archive_name(std::string_view name);  // data\fe\subtitles\*.qar
bool is_dlc_language_file_name(std::string_view name);   // data\fe\languages\english\*dlc*.bin

struct DlcLanguageTable {
  std::vector<std::uint8_t> histogram;  // the character table
  std::vector<std::uint8_t> table;      // the string table
};

// Pairs language files read in scan order: a name containing "HISTOGRAM"
// is a character table, any other a string table; a pair is emitted as soon
// as one of each is pending, a newer file replaces a pending one of its
// role, and a file left pending at the end is dropped.
std::vector<DlcLanguageTable> pair_dlc_language_files(
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files);

// One run-time archive as the scans see it: its entry names in table order
// (empty for an entry without a name) and a read of one entry by index that
// gives none on failure.
struct DlcScanArchive {
  std::vector<std::string> entry_names;
  std::function<std::optional<std::vector<std::uint8_t>>(std::size_t entry_index)> read_entry;
};

// The scans over a snapshot of the run-time archives, in archive order, then
// table order. Unreadable entries are left out.
std::vector<std::string> collect_dlc_archives(std::span<const DlcScanArchive> archives);
std::vector<std::vector<std::uint8_t>> collect_dlc_subtitle_archives(
    std::span<const DlcScanArchive> archives);
std::vector<DlcLanguageTable> collect_dlc_language_tables(std::span<const DlcScanArchive> archives);

enum class UnlockKind : std::uint8_t {
  kClothing = 0,
  kBoardAccessories = 1,
  kLocations = 2,
  kChallenges = 3,
  kCharacters = 4,
  kFmv = 5,
  kCoverage = 6,
  kSponsorship = 7,
  kOwnTheSpot = 8,
  kOwnTheSpotOwned = 9,
  kZuredShops = 10,
  kReplay = 11,
  kEggs = 12,
  kSecuritySetting = 13,
  kGestures = 14,
  kClothingUnlock = 15,
  kClothingSponsor = 16,
};

// One linked file: the archives it holds (opened, not yet mounted) and the
// pack it is. Two packages with equal markers are the same pack.
template <typename Archive>
struct BasicDlcPackage {
  std::string path;
  std::string marker;
  std::string title;
  std::string description;
  std::vector<Archive> archives;
};

// What linking needs of the archive layer: opening an archive that lies in a
// package file or at a host path (failures as their text), and the entry
// names of an opened archive in table order.
template <typename Archive>
struct DlcArchiveAccess {
  std::function<base::Result<Archive, std::string>(const formats::StfsFileSource&)> open_in_package;
  std::function<base::Result<Archive, std::string>(const std::string& host_path)> open_at_path;
  std::function<std::vector<std::string>(const Archive&)> entry_names;
};

// The first bytes of a linked file decide how it is read.
enum class DlcFileKind { kPackage, kLooseFile };
base::Result<DlcFileKind, DlcLinkError> probe_dlc_file(std::string_view path);

// The header of a package of this game, with the root-folder archives that
// may carry game content (".qar" names), in table order.
struct DlcPackageHeader {
  formats::StfsPackage package;
  std::vector<std::size_t> archive_entries;  // indices into `package.entries`
};
base::Result<DlcPackageHeader, DlcLinkError> read_dlc_package_header(std::string_view path);

bool has_content_name(std::span<const std::string> entry_names);
std::string ascii_lower(std::string_view text);

template <typename Archive>
BasicDlcPackage<Archive> build_dlc_package(std::string path, std::string marker, std::string title,
                                           std::string description, std::vector<Archive> archives) {
  return BasicDlcPackage<Archive>{std::move(path), std::move(marker), std::move(title),
                                  std::move(description), std::move(archives)};
}

// Opens one linked file: a content package of this game whose root holds
// archives with pack content, or a loose archive that holds a known pack's
// marker file.
template <typename Archive>
base::Result<BasicDlcPackage<Archive>, DlcLinkError> parse_stfs_package(
    std::string_view path_view, const DlcArchiveAccess<Archive>& access) {
  using base::Err;
  const std::string path(path_view);
  const DlcFileKind kind = TARVO2_TRY(probe_dlc_file(path));

  if (kind == DlcFileKind::kLooseFile) {
    auto archive = access.open_at_path(path);
    if (!archive) return Err(DlcLinkError::not_dlc_file());
    const std::vector<std::vector<std::string>> names{access.entry_names(*archive)};
    const DlcPack* pack = identify_dlc_pack(names);
    if (pack == nullptr) return Err(DlcLinkError::not_dlc_file());
    std::vector<Archive> archives;
    archives.push_back(std::move(*archive));
    return build_dlc_package(path, std::string(pack->marker), std::string(pack->title),
                             std::string(pack->description), std::move(archives));
  }

  DlcPackageHeader header = TARVO2_TRY(read_dlc_package_header(path));
  std::vector<Archive> kept;
  std::vector<std::vector<std::string>> kept_names;
  std::string first_name;
  for (std::size_t index : header.archive_entries) {
    const formats::StfsFileEntry* entry = &header.package.entries[index];
    auto source = formats::open_stfs_entry(header.package, *entry);
    if (!source) return Err(DlcLinkError::unreadable(source.error().message()));
    auto archive = access.open_in_package(*source);
    if (!archive) return Err(DlcLinkError::unreadable(archive.error()));
    std::vector<std::string> names = access.entry_names(*archive);
    if (!has_content_name(names)) continue;
    if (kept.empty()) first_name = ascii_lower(entry->name);
    kept.push_back(std::move(*archive));
    kept_names.push_back(std::move(names));
  }
  if (kept.empty()) return Err(DlcLinkError::not_this_game());

  if (const DlcPack* pack = identify_dlc_pack(kept_names)) {
    return build_dlc_package(path, std::string(pack->marker), std::string(pack->title),
                             std::string(pack->description), std::move(kept));
  }
  std::string title = formats::first_display_name(header.package);
  if (title.empty()) title = first_name;
  return build_dlc_package(path, first_name, std::move(title),
                           formats::first_description(header.package), std::move(kept));
}

// The hash that unlock lists name items by: over UTF-8 bytes, capitals
// folded, starting at 0xFFFFFFFF.
std::uint32_t unlock_name_hash(std::string_view utf8);

// "KEYWORD,value" lines (Latin-1); malformed lines are skipped.
std::vector<std::pair<UnlockKind, std::uint32_t>> parse_unlock_list(std::span<const std::uint8_t> bytes);

}  // namespace tarvo2::core
