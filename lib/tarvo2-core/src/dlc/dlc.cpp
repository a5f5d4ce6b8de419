#include "lib/tarvo2-core/src/dlc/dlc.hpp"

#include <algorithm>

namespace tarvo2::core {

namespace {

char lower_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_normalized(std::string_view name) {
  std::string out = normalize_dlc_entry_name(name);
  for (char& c : out) c = lower_char(c);
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return lower_char(x) == lower_char(y); });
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

std::string normalize_dlc_entry_name(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

bool is_dlc_content_name(std::string_view name) {
  const std::string lower = lower_normalized(name);
  const std::string_view n = lower;
  return (n.size() > 12 && n.starts_with("data\\unlocks\\") && n.ends_with(".unlock")) ||
         (n.starts_with("data\\db\\") && n.ends_with(".qlt")) ||
         (n.size() >= 26 && n.starts_with("data\\content\\world\\stream\\"));
}

const DlcPack* identify_dlc_pack(std::span<const std::vector<std::string>> archive_entry_names) {
  for (const DlcPack& pack : kDlcPacks) {
    for (const std::vector<std::string>& names : archive_entry_names) {
      for (const std::string& name : names) {
        if (iequals(normalize_dlc_entry_name(name), pack.marker)) return &pack;
      }
    }
  }
  return nullptr;
}

bool dlc_name_in_folder(std::string_view lower_name, std::string_view prefix,
                        std::string_view extension) {
  return lower_name.starts_with(prefix) &&
         lower_name.find('\\', prefix.size()) == std::string_view::npos &&
         lower_name.size() >= prefix.size() + 4 && lower_name.ends_with(extension);
}

bool is_dlc_database_name(std::string_view name) {
  return dlc_name_in_folder(lower_normalized(name), "data\\db\\", ".qlt");
}

bool is_dlc_subtitle_archive_name(std::string_view name) {
  return dlc_name_in_folder(lower_normalized(name), "data\\fe\\subtitles\\", ".qar");
}

bool is_dlc_language_file_name(std::string_view name) {
  constexpr std::string_view kPrefix = "data\\fe\\languages\\english\\";
  const std::string lower = lower_normalized(name);
  return dlc_name_in_folder(lower, kPrefix, ".bin") &&
         std::string_view(lower).substr(kPrefix.size()).find("dlc") != std::string_view::npos;
}

std::vector<DlcLanguageTable> pair_dlc_language_files(
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files) {
  std::vector<DlcLanguageTable> pairs;
  std::optional<std::vector<std::uint8_t>> histogram, table;
  for (auto& [name, bytes] : files) {
    if (normalize_dlc_entry_name(name).find("HISTOGRAM") != std::string::npos) {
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

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_char(c);
  return out;
}

bool has_content_name(std::span<const std::string> entry_names) {
  return std::any_of(entry_names.begin(), entry_names.end(),
                     [](const std::string& name) { return is_dlc_content_name(name); });
}

base::Result<DlcFileKind, DlcLinkError> probe_dlc_file(std::string_view path) {
  auto file = formats::open_host_file_plain(path);
  if (!file) return base::Err(DlcLinkError::unreadable(file.error().message()));
  std::array<std::uint8_t, 4> magic{};
  if (!file->read_exact(magic)) return base::Err(DlcLinkError::not_dlc_file());
  return formats::is_stfs_magic(magic) ? DlcFileKind::kPackage : DlcFileKind::kLooseFile;
}

base::Result<DlcPackageHeader, DlcLinkError> read_dlc_package_header(std::string_view path) {
  auto package = formats::read_stfs_file_table(path);
  if (!package) return base::Err(DlcLinkError::unreadable(package.error().message()));
  if (package->title_id != kGameTitleId || package->content_type != kDlcContentType) {
    return base::Err(DlcLinkError::not_this_game());
  }
  DlcPackageHeader header{std::move(*package), {}};
  for (std::size_t i = 0; i < header.package.entries.size(); ++i) {
    const formats::StfsFileEntry& entry = header.package.entries[i];
    const std::string lower = ascii_lower(entry.name);
    if (!entry.is_directory && entry.parent == -1 && lower.size() > 3 &&
        std::string_view(lower).ends_with(".qar")) {
      header.archive_entries.push_back(i);
    }
  }
  return header;
}

namespace {

// Every named entry that passes `qualifies`, in archive order, then table
// order: its normalised name and its index.
template <typename Visit>
void scan_dlc_entries(std::span<const DlcScanArchive> archives, bool (*qualifies)(std::string_view),
                      Visit&& visit) {
  for (const DlcScanArchive& archive : archives) {
    for (std::size_t i = 0; i < archive.entry_names.size(); ++i) {
      const std::string& name = archive.entry_names[i];
      if (!name.empty() && qualifies(name)) visit(archive, normalize_dlc_entry_name(name), i);
    }
  }
}

}  // namespace

std::vector<std::string> collect_dlc_archives(std::span<const DlcScanArchive> archives) {
  std::vector<std::string> out;
  scan_dlc_entries(archives, is_dlc_database_name,
                   [&](const DlcScanArchive&, std::string name, std::size_t) { out.push_back(std::move(name)); });
  return out;
}

std::vector<std::vector<std::uint8_t>> collect_dlc_subtitle_archives(
    std::span<const DlcScanArchive> archives) {
  std::vector<std::vector<std::uint8_t>> out;
  scan_dlc_entries(archives, is_dlc_subtitle_archive_name,
                   [&](const DlcScanArchive& archive, const std::string&, std::size_t index) {
                     if (auto bytes = archive.read_entry(index)) out.push_back(std::move(*bytes));
                   });
  return out;
}

std::vector<DlcLanguageTable> collect_dlc_language_tables(std::span<const DlcScanArchive> archives) {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  scan_dlc_entries(archives, is_dlc_language_file_name,
                   [&](const DlcScanArchive& archive, std::string name, std::size_t index) {
                     if (auto bytes = archive.read_entry(index)) files.emplace_back(std::move(name), std::move(*bytes));
                   });
  return pair_dlc_language_files(std::move(files));
}

std::uint32_t unlock_name_hash(std::string_view utf8) {
  std::uint32_t hash = 0xFFFFFFFFu;
  for (char c : utf8) {
    std::int32_t value = static_cast<std::int8_t>(c);
    if (c >= 'A' && c <= 'Z') value += 32;
    hash = hash * 33u + static_cast<std::uint32_t>(value);
  }
  return hash;
}

std::vector<std::pair<UnlockKind, std::uint32_t>> parse_unlock_list(std::span<const std::uint8_t> bytes) {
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
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    std::string utf8;
    for (char c : value) {
      const auto byte = static_cast<std::uint8_t>(c);
      if (byte < 0x80) {
        utf8 += c;
      } else {
        utf8 += static_cast<char>(0xC0 | (byte >> 6));
        utf8 += static_cast<char>(0x80 | (byte & 0x3F));
      }
    }
    out.emplace_back(match->kind, unlock_name_hash(utf8));
  }
  return out;
}

}  // namespace tarvo2::core
