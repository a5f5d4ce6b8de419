#include "lib/tarvo2-formats/src/mount/archive_tables.hpp"

#include "lib/tarvo2-formats/src/disc/host_path.hpp"
#include "lib/tarvo2-formats/src/mount/host_files.hpp"
#include "lib/tarvo2-formats/src/qar/qar_archive.hpp"

namespace tarvo2::formats::mount {

const std::array<ArchiveTableRow, 20> kArchiveTableRows = {{
    {"data\\qar\\render.qar", 0, LoadStage::kBoot, false},
    {"data\\qar\\miscboot.qar", 1, LoadStage::kBoot, false},
    {"data\\qar\\colourcubes.qar", 2, LoadStage::kBoot, false},
    {"data\\db\\db.qar", 3, LoadStage::kBoot, false},
    {"data\\qar\\scene.qar", 4, LoadStage::kLoad, true},
    {"data\\content\\worldproxy.qar", 5, LoadStage::kLoad, false},
    {"data\\content\\worldvoq.qar", 6, LoadStage::kLoad, false},
    {"data\\content\\worldmisc.qar", 7, LoadStage::kLoad, false},
    {"data\\content\\assettoc_cac.qar", 8, LoadStage::kLoad, false},
    {"data\\content\\assettoc_lw.qar", 9, LoadStage::kLoad, false},
    {"data\\content\\assettoc_mqe.qar", 10, LoadStage::kLoad, false},
    {"data\\qar\\miscload.qar", 11, LoadStage::kLoad, false},
    {"data\\qar\\globallocators.qar", 12, LoadStage::kLoad, false},
    {"data\\qar\\anim.qar", 13, LoadStage::kLoad, true},
    {"data\\content\\missions.qar", 14, LoadStage::kGame, false},
    {"data\\qar\\aipaths.qar", 15, LoadStage::kGame, true},
    {"data\\content\\livingworld.qar", 16, LoadStage::kCharacters, true},
    {"data\\content\\marquee.qar", 17, LoadStage::kCharacters, false},
    {"data\\qar\\keld2.qar", 18, LoadStage::kCharacters, true},
    {"data\\content\\createacharacter.qar", 19, LoadStage::kCreateACharacter, true},
}};

std::string_view load_stage_name(LoadStage stage) {
  switch (stage) {
    case LoadStage::kBoot:
      return "Boot";
    case LoadStage::kLoad:
      return "Load";
    case LoadStage::kGame:
      return "Game";
    case LoadStage::kCharacters:
      return "Characters";
    case LoadStage::kCreateACharacter:
      return "CreateACharacter";
  }
  return "Boot";
}

std::string ArchiveTablesError::message() const {
  if (const auto* archive = std::get_if<qar::ArchiveError>(&value)) return archive->message();
  return std::get<disc::IoError>(value).message();
}

std::string archive_table_path(const ArchiveTableRow& row, std::string_view game_root) {
  // The rows are fixed relative paths, so the join is never refused.
  return disc::resolve_host_path(*join_game_path(game_root, row.relative_path));
}

base::Result<ArchiveTableSet, ArchiveTablesError> open_archive_tables(std::string_view game_root) {
  ArchiveTableSet set;
  for (const auto& row : kArchiveTableRows) {
    std::string path = archive_table_path(row, game_root);
    if (!disc::game_path_exists(path)) continue;  // a missing archive is not an error
    auto archive = qar::open_archive_at_path(std::move(path), row.separate_header);
    if (!archive) return base::Err(ArchiveTablesError{std::move(archive).error()});
    set.push_archive_table(std::move(*archive));
  }
  if (set.base_archives().empty()) {
    return base::Err(
        ArchiveTablesError{disc::IoError{disc::IoErrorKind::kNotFound, std::string(kNoArchiveTablesText)}});
  }
  return set;
}

}  // namespace tarvo2::formats::mount