#pragma once

// Downloadable content of the original game: linking one file the user
// picked (a content package or a loose archive) into a `DlcPackage` whose
// archives the caller then mounts, telling which known pack it is, and
// finding what the mounted packs add (attribute databases, subtitle
// archives, localised texts, unlock lists).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/mount/archive_table_set.hpp"
#include "lib/tarvo2-formats/src/qar/mounted_archive.hpp"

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

  static DlcLinkError unreadable(std::string message) {
    return {Kind::kUnreadable, std::move(message)};
  }
  static DlcLinkError not_this_game() { return {Kind::kNotThisGame, {}}; }
  static DlcLinkError not_dlc_file() { return {Kind::kNotDlcFile, {}}; }

  std::string message() const;
};

// One linked file: the archives it holds (opened, not yet mounted) and the
// pack it is. Two packages with equal markers are the same pack.
struct DlcPackage {
  std::string path;
  // The known pack's marker file, or for an unknown pack the lower-cased
  // file name of its first archive.
  std::string marker;
  std::string title;
  std::string description;
  std::vector<formats::MountedArchive> archives;  // package order
};

// Opens one linked file at a host path (which may run through a disc
// image): a content package of this game whose root holds archives with
// pack content, or a loose archive that holds a known pack's marker file.
base::Result<DlcPackage, DlcLinkError> parse_stfs_package(std::string_view path);

// The first known pack, in table order, whose marker file one of the
// archives holds (names compared ignoring ASCII case, either separator).
const DlcPack* identify_dlc_pack(std::span<const formats::MountedArchive> archives);

// The file name of the archive's data source (the package file's name, or
// the last component of its host path), ASCII-lower-cased.
std::string archive_file_name_lower(const formats::MountedArchive& archive);

DlcPackage build_dlc_package(std::string_view path, std::string_view marker, std::string_view title,
                             std::string_view description,
                             std::vector<formats::MountedArchive> archives);

// True for names (either separator, any letter case) of files that only
// packs carry: unlock lists, attribute databases and world-stream data.
bool is_dlc_content_name(std::string_view name);

// The names the scans below take: files lying directly in their folder.
bool is_dlc_database_name(std::string_view name);          // data\db\*.qlt
bool is_dlc_subtitle_archive_name(std::string_view name);  // data\fe\subtitles\*.qar
bool is_dlc_language_file_name(std::string_view name);     // data\fe\languages\english\*dlc*.bin

struct DlcLanguageTable {
  std::vector<std::uint8_t> histogram;  // the character table file
  std::vector<std::uint8_t> table;      // the string table file
};

// Pairs language files read in scan order: a name containing "HISTOGRAM"
// is a character table, any other a string table; a pair is emitted as soon
// as one of each is pending, a newer file replaces a pending one of its
// role, and a file left pending at the end is dropped.
std::vector<DlcLanguageTable> pair_dlc_language_files(
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files);

// The scans over the run-time archives mounted at the moment of the call
// (never the base archives), in mount order, then table order. Unreadable
// entries and broken files are left out silently.
//
// Game paths of the attribute databases, with '/' turned into '\' and the
// letter case kept; a database held by two archives is listed twice.
std::vector<std::string> collect_dlc_archives(const formats::ArchiveTableSet& tables);
// The complete bytes of each subtitle archive.
std::vector<std::vector<std::uint8_t>> collect_dlc_subtitle_archives(
    const formats::ArchiveTableSet& tables);
std::vector<DlcLanguageTable> collect_dlc_language_tables(const formats::ArchiveTableSet& tables);

struct DlcString {
  std::uint32_t id = 0;  // the hash of the text identifier
  std::u16string text;
  bool operator==(const DlcString&) const = default;
};

// Longest text, in UTF-16 units, taken from a pack.
inline constexpr std::size_t kDlcStringUnitLimit = 0x4000;

// Every text of the packs' language tables that decodes completely within
// the limit, pairs in scan order, entries in file order.
std::vector<DlcString> load_dlc_strings(const formats::ArchiveTableSet& tables);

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

// The hash that unlock lists name items by: over UTF-8 bytes, capitals
// folded, starting at 0xFFFFFFFF.
std::uint32_t unlock_name_hash(std::string_view utf8);

// "KEYWORD,value" lines (Latin-1); malformed lines are skipped.
std::vector<std::pair<UnlockKind, std::uint32_t>> parse_unlock_list(
    std::span<const std::uint8_t> bytes);

}  // namespace tarvo2::core
