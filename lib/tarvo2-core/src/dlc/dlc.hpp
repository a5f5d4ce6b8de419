#pragma once

// Downloadable content of the original game: which packs are known, how a
// linked file is judged to belong to this game, which archive entries carry
// pack content, and the packs' unlock lists and localised text files.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
std::vector<std::pair<UnlockKind, std::uint32_t>> parse_unlock_list(std::span<const std::uint8_t> bytes);

}  // namespace tarvo2::core
