#pragma once

// The game's own archives: a fixed list of twenty, mounted at start-up from
// the game root (a folder, or a disc image through the host-file layer) in
// list order, which decides which archive wins when two hold one path.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/disc/host_file.hpp"
#include "lib/tarvo2-formats/src/mount/archive_table_set.hpp"

namespace tarvo2::formats::mount {

// When the game loads an archive; a label only (the data-check report prints
// it), never a change to the search order.
enum class LoadStage : std::uint8_t { kBoot, kLoad, kGame, kCharacters, kCreateACharacter };

// "Boot", "Load", "Game", "Characters", "CreateACharacter".
std::string_view load_stage_name(LoadStage stage);

struct ArchiveTableRow {
  std::string_view relative_path;  // a game path below the game root
  std::uint32_t position;
  LoadStage stage;
  bool separate_header;  // may keep its table in a `.qh` file beside it
};

extern const std::array<ArchiveTableRow, 20> kArchiveTableRows;

// The text of the failure when no archive of the list exists.
inline constexpr std::string_view kNoArchiveTablesText =
    "no Tarvo 2 archive tables were available under TARVO2_GAME_ROOT";

// Failure of `open_archive_tables`: an archive that exists but cannot be
// opened, or no archive at all (an I/O failure with the text above).
struct ArchiveTablesError {
  std::variant<qar::ArchiveError, disc::IoError> value;
  std::string message() const;
};

// The host path of one row: the game root joined with its relative path,
// spelt as the host has it where a component differs in letter case.
std::string archive_table_path(const ArchiveTableRow& row, std::string_view game_root);

// A new, not yet shared table set whose base archives are the rows that
// exist, in list order; no loose root, no replacement files.
base::Result<ArchiveTableSet, ArchiveTablesError> open_archive_tables(std::string_view game_root);

}  // namespace tarvo2::formats::mount