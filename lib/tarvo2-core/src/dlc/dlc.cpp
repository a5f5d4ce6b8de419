#include "lib/tarvo2-core/src/dlc/dlc.hpp"
#include "lib/tarvo2-core/src/dlc/dlc_content_names.hpp"
#include "lib/tarvo2-core/src/dlc/dlc_pack.hpp"
#include "lib/tarvo2-core/src/dlc/dlc_scan.hpp"
#include "lib/tarvo2-core/src/dlc/dlc_strings.hpp"
#include "lib/tarvo2-core/src/dlc/unlock_list.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "lib/tarvo2-base/src/ascii_case.hpp"
#include "lib/tarvo2-base/src/byte_hash.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-formats/src/disc/host_path.hpp"
#include "lib/tarvo2-formats/src/localization/localization_table.hpp"
#include "lib/tarvo2-formats/src/localization/localized_text.hpp"
#include "lib/tarvo2-formats/src/mount/package_files.hpp"
#include "lib/tarvo2-formats/src/qar/game_path.hpp"
#include "lib/tarvo2-formats/src/qar/qar_archive.hpp"
#include "lib/tarvo2-formats/src/stfs/stfs_package.hpp"

namespace tarvo2::core::dlc {

namespace {

using base::ascii_lower;
using base::Err;
using formats::qar::MountedArchive;
using formats::qar::normalise_game_path;

std::string lower_normalized(std::string_view name) {
  return base::ascii_lower(normalise_game_path(name));
}

struct UnlockKeyword {
  std::string_view keyword;
  UnlockKind kind;
};

constexpr UnlockKeyword kUnlockKeywords[] = {
    {"CLOTHING", UnlockKind::kClothing},
    {"BOARDACCESSORIES", UnlockKind::kBoardAccessories},
    {"LOCATIONS", UnlockKind::kLocations},
    {"CHALLENGES", UnlockKind::kChallenges},
    {"CHARACTERS", UnlockKind::kCharacters},
    {"FMV", UnlockKind::kFmv},
    {"COVERAGE", UnlockKind::kCoverage},
    {"SPONSORSHIP", UnlockKind::kSponsorship},
    {"OWN_THE_SPOT", UnlockKind::kOwnTheSpot},
    {"OWN_THE_SPOT_OWNED", UnlockKind::kOwnTheSpotOwned},
    {"ZURED_SHOPS", UnlockKind::kZuredShops},
    {"REPLAY", UnlockKind::kReplay},
    {"EGGS", UnlockKind::kEggs},
    {"SECURITY_SETTING", UnlockKind::kSecuritySetting},
    {"GESTURES", UnlockKind::kGestures},
    {"CLOTHING_UNLOCK", UnlockKind::kClothingUnlock},
    {"CLOTHING_SPONSOR", UnlockKind::kClothingSponsor},
};

// True when the archive has at least one entry name that only packs carry.
bool has_content_name(const MountedArchive& archive) {
  return std::any_of(archive.toc().entries.begin(), archive.toc().entries.end(),
                     [](const formats::qar::ArchiveTocEntry& entry) {
                       const std::string* name = entry.name();
                       return name != nullptr && is_dlc_content_name(*name);
                     });
}

// The first bytes of a linked file decide how it is read.
enum class DlcFileKind { kPackage, kLooseFile };

base::Result<DlcFileKind, DlcLinkError> probe_dlc_file(std::string_view path) {
  auto file = formats::disc::open_host_file_plain(path);
  if (!file) return Err(DlcLinkError::unreadable(file.error().message()));
  std::array<std::uint8_t, 4> magic{};
  if (!file->read_exact(magic)) return Err(DlcLinkError::not_dlc_file());
  return formats::stfs::is_stfs_magic(magic) ? DlcFileKind::kPackage : DlcFileKind::kLooseFile;
}

// A loose archive is linked only when it is a known pack.
base::Result<DlcPackage, DlcLinkError> link_loose_archive(std::string_view path) {
  auto archive = formats::qar::open_archive_at_path(std::string(path), false);
  if (!archive) return Err(DlcLinkError::not_dlc_file());
  std::vector<MountedArchive> archives;
  archives.push_back(std::move(*archive));
  const DlcPack* pack = identify_dlc_pack(archives);
  if (pack == nullptr) return Err(DlcLinkError::not_dlc_file());
  return build_dlc_package(path, pack->marker, pack->title, pack->description, std::move(archives));
}

// Root-folder files of the package whose names end in ".qar".
bool is_package_archive(const formats::stfs::StfsFileEntry& entry) {
  return !entry.is_directory && entry.parent == -1 &&
         std::string_view(base::ascii_lower(entry.name)).ends_with(".qar");
}

base::Result<DlcPackage, DlcLinkError> link_package(std::string_view path) {
  auto package = formats::stfs::read_stfs_file_table(path);
  if (!package) return Err(DlcLinkError::unreadable(package.error().message()));
  if (package->title_id != kGameTitleId || package->content_type != kDlcContentType) {
    return Err(DlcLinkError::not_this_game());
  }

  std::vector<MountedArchive> kept;
  for (const formats::stfs::StfsFileEntry& entry : package->entries) {
    if (!is_package_archive(entry)) continue;
    auto source = formats::stfs::open_stfs_entry(*package, entry);
    if (!source) return Err(DlcLinkError::unreadable(source.error().message()));
    auto archive =
        formats::qar::open_archive(formats::mount::stfs_archive_source(std::move(*source)));
    if (!archive) return Err(DlcLinkError::unreadable(archive.error().message()));
    if (has_content_name(*archive)) kept.push_back(std::move(*archive));
  }
  if (kept.empty()) return Err(DlcLinkError::not_this_game());

  if (const DlcPack* pack = identify_dlc_pack(kept)) {
    return build_dlc_package(path, pack->marker, pack->title, pack->description, std::move(kept));
  }
  const std::string marker = archive_file_name_lower(kept.front());
  std::string title = formats::stfs::first_display_name(*package);
  if (title.empty()) title = marker;
  return build_dlc_package(path, marker, title, formats::stfs::first_description(*package),
                           std::move(kept));
}

// Every named entry of the run-time archives that `qualifies`, in mount
// order, then table order. The snapshot keeps the archives alive even if
// they are unmounted while the scan runs.
template <typename Visit>
void scan_dlc_entries(const formats::mount::ArchiveTableSet& tables,
                      bool (*qualifies)(std::string_view), Visit&& visit) {
  const auto archives = tables.list_mounted_archives();
  for (const auto& archive : archives) {
    for (const formats::qar::ArchiveTocEntry& entry : archive->toc().entries) {
      const std::string* name = entry.name();
      if (name != nullptr && !name->empty() && qualifies(*name)) {
        visit(*archive, entry, normalise_game_path(*name));
      }
    }
  }
}

std::optional<std::vector<std::uint8_t>> read_entry(const MountedArchive& archive,
                                                    const formats::qar::ArchiveTocEntry& entry) {
  auto bytes = formats::qar::read_archive_entry_data(archive, entry);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

const std::array<DlcPack, 6> kDlcPacks = {{
    {"data\\db\\dlc_tarvo1_classic.qlt", "Velmo Classic Pack",
     "Harbor Hall, Quill School and the Deckhouse from tarvo., with their challenges."},
    {"data\\db\\dlc_jex_fantasy_plaza.qlt", "Varnholt's Fantasy Park Pack",
     "Jex Varnholt's Fantasy Plaza and its challenges."},
    {"data\\db\\dlc_tresko_money_cup.qlt", "Tresko Money Cup Pack",
     "The Tresko Money Cup course, its contests and its challenges."},
    {"data\\unlocks\\skeletonkey.unlock", "Skeleton Key",
     "Unlocks every location, skater and piece of gear the career can unlock, and three gestures."},
    {"data\\unlocks\\retrofit.unlock", "Retrofit Pack", "Retro gear and five gestures."},
    {"data\\unlocks\\lensman.unlock", "Tarvo 2 Lensman Pack",
     "Advanced tarvo.Reel camera tools and their tutorial, extra gear and four gestures."},
}};

std::string DlcLinkError::message() const {
  switch (kind) {
    case Kind::kUnreadable:
      return "cannot be read (" + detail + ")";
    case Kind::kNotThisGame:
      return "is not Tarvo 2 downloadable content";
    case Kind::kNotDlcFile:
      break;
  }
  return "is not a Tarvo 2 downloadable content file";
}

base::Result<DlcPackage, DlcLinkError> parse_stfs_package(std::string_view path) {
  const DlcFileKind kind = TARVO2_TRY(probe_dlc_file(path));
  return kind == DlcFileKind::kPackage ? link_package(path) : link_loose_archive(path);
}

const DlcPack* identify_dlc_pack(std::span<const MountedArchive> archives) {
  for (const DlcPack& pack : kDlcPacks) {
    for (const MountedArchive& archive : archives) {
      for (const formats::qar::ArchiveTocEntry& entry : archive.toc().entries) {
        const std::string* name = entry.name();
        if (name != nullptr && name->size() == pack.marker.size() &&
            lower_normalized(*name) == pack.marker) {
          return &pack;
        }
      }
    }
  }
  return nullptr;
}

std::string archive_file_name_lower(const MountedArchive& archive) {
  return base::ascii_lower(archive.source().file_name());
}

DlcPackage build_dlc_package(std::string_view path, std::string_view marker, std::string_view title,
                             std::string_view description, std::vector<MountedArchive> archives) {
  return DlcPackage{std::string(path), std::string(marker), std::string(title),
                    std::string(description), std::move(archives)};
}

bool is_dlc_content_name(std::string_view name) {
  const std::string lower = lower_normalized(name);
  const std::string_view n = lower;
  return (n.size() > 12 && n.starts_with("data\\unlocks\\") && n.ends_with(".unlock")) ||
         (n.starts_with("data\\db\\") && n.ends_with(".qlt")) ||
         (n.size() >= 26 && n.starts_with("data\\content\\world\\stream\\"));
}

namespace {

// True when `lower_name` names a file lying directly in `prefix` with
// `extension`, at least 4 characters longer than the prefix.
bool name_in_folder(std::string_view lower_name, std::string_view prefix,
                    std::string_view extension) {
  return lower_name.starts_with(prefix) &&
         lower_name.find('\\', prefix.size()) == std::string_view::npos &&
         lower_name.size() >= prefix.size() + 4 && lower_name.ends_with(extension);
}

}  // namespace

bool is_dlc_database_name(std::string_view name) {
  return name_in_folder(lower_normalized(name), "data\\db\\", ".qlt");
}

bool is_dlc_subtitle_archive_name(std::string_view name) {
  return name_in_folder(lower_normalized(name), "data\\fe\\subtitles\\", ".qar");
}

bool is_dlc_language_file_name(std::string_view name) {
  constexpr std::string_view kPrefix = "data\\fe\\languages\\english\\";
  const std::string lower = lower_normalized(name);
  return name_in_folder(lower, kPrefix, ".bin") &&
         std::string_view(lower).substr(kPrefix.size()).find("dlc") != std::string_view::npos;
}

std::vector<DlcLanguageTable> pair_dlc_language_files(
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files) {
  std::vector<DlcLanguageTable> pairs;
  std::optional<std::vector<std::uint8_t>> histogram, table;
  for (auto& [name, bytes] : files) {
    if (name.find("HISTOGRAM") != std::string::npos) {
      histogram = std::move(bytes);
    } else {
      table = std::move(bytes);
    }
    if (histogram && table) {
      pairs.push_back(DlcLanguageTable{std::move(*histogram), std::move(*table)});
      histogram.reset();
      table.reset();
    }
  }
  return pairs;
}

std::vector<std::string> collect_dlc_archives(const formats::mount::ArchiveTableSet& tables) {
  std::vector<std::string> out;
  scan_dlc_entries(tables, is_dlc_database_name,
                   [&](const MountedArchive&, const formats::qar::ArchiveTocEntry&,
                       std::string name) { out.push_back(std::move(name)); });
  return out;
}

std::vector<std::vector<std::uint8_t>> collect_dlc_subtitle_archives(
    const formats::mount::ArchiveTableSet& tables) {
  std::vector<std::vector<std::uint8_t>> out;
  scan_dlc_entries(tables, is_dlc_subtitle_archive_name,
                   [&](const MountedArchive& archive, const formats::qar::ArchiveTocEntry& entry,
                       const std::string&) {
                     if (auto bytes = read_entry(archive, entry)) out.push_back(std::move(*bytes));
                   });
  return out;
}

std::vector<DlcLanguageTable> collect_dlc_language_tables(
    const formats::mount::ArchiveTableSet& tables) {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  scan_dlc_entries(tables, is_dlc_language_file_name,
                   [&](const MountedArchive& archive, const formats::qar::ArchiveTocEntry& entry,
                       std::string name) {
                     if (auto bytes = read_entry(archive, entry)) {
                       files.emplace_back(std::move(name), std::move(*bytes));
                     }
                   });
  return pair_dlc_language_files(std::move(files));
}

std::vector<DlcString> load_dlc_strings(const formats::mount::ArchiveTableSet& tables) {
  std::vector<DlcString> out;
  for (const DlcLanguageTable& pair : collect_dlc_language_tables(tables)) {
    auto histogram = formats::localization::read_localization_block(pair.histogram);
    if (!histogram) continue;
    auto table = formats::localization::parse_localization_table(pair.table);
    if (!table) continue;
    for (const formats::localization::LocalizedEntry& entry : table->entries) {
      auto decoded = formats::localization::decode_localized_text(*histogram, entry.bytes,
                                                                  kDlcStringUnitLimit, false);
      if (decoded && decoded->complete && decoded->terminated) {
        out.push_back(DlcString{entry.id, std::move(decoded->units)});
      }
    }
  }
  return out;
}

std::uint32_t unlock_name_hash(std::string_view utf8) {
  return base::fold33(0xFFFFFFFFu, utf8, [](char c) {
    std::int32_t value = static_cast<std::int8_t>(c);
    if (c >= 'A' && c <= 'Z') value += 32;
    return value;
  });
}

std::vector<std::pair<UnlockKind, std::uint32_t>> parse_unlock_list(
    std::span<const std::uint8_t> bytes) {
  std::vector<std::pair<UnlockKind, std::uint32_t>> out;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find_first_of("\n\r", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    const std::size_t comma = line.find(',');
    if (line.empty() || comma == std::string_view::npos) continue;
    const std::string_view keyword = line.substr(0, comma);
    const auto* match = std::find_if(std::begin(kUnlockKeywords), std::end(kUnlockKeywords),
                                     [&](const UnlockKeyword& k) { return k.keyword == keyword; });
    if (match == std::end(kUnlockKeywords)) continue;
    std::string_view value = line.substr(comma + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    // Each byte is a Latin-1 character.
    std::string utf8;
    for (char c : value) base::append_utf8(utf8, static_cast<std::uint8_t>(c));
    out.emplace_back(match->kind, unlock_name_hash(utf8));
  }
  return out;
}

}  // namespace tarvo2::core::dlc