#pragma once

// Where the user's copy of the original game lies: TARVO2_GAME_ROOT, else the
// root saved in config.json while it still holds the game, else the user is
// asked with a message and a file dialog until a usable copy is chosen or
// the dialog is cancelled. A folder counts as the game when all 20 game
// archives are present and each one's table of contents can be read.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-platform/src/dialogs.hpp"

namespace tarvo2::app {

struct GameArchive {
  std::string_view relative_path;  // backslash-separated, as the game names it
  bool has_header_file;            // the table of contents may sit in a ".qh" beside it
};

inline constexpr std::array<GameArchive, 20> kGameArchives = {{
    {"data\\qar\\render.qar", false},
    {"data\\qar\\miscboot.qar", false},
    {"data\\qar\\colourcubes.qar", false},
    {"data\\db\\db.qar", false},
    {"data\\qar\\scene.qar", true},
    {"data\\content\\worldproxy.qar", false},
    {"data\\content\\worldvoq.qar", false},
    {"data\\content\\worldmisc.qar", false},
    {"data\\content\\assettoc_cac.qar", false},
    {"data\\content\\assettoc_lw.qar", false},
    {"data\\content\\assettoc_mqe.qar", false},
    {"data\\qar\\miscload.qar", false},
    {"data\\qar\\globallocators.qar", false},
    {"data\\qar\\anim.qar", true},
    {"data\\content\\missions.qar", false},
    {"data\\qar\\aipaths.qar", true},
    {"data\\content\\livingworld.qar", true},
    {"data\\content\\marquee.qar", false},
    {"data\\qar\\keld2.qar", true},
    {"data\\content\\createacharacter.qar", true},
}};

// What locating the game needs of the dialogs and of the disc-image and
// archive readers. Tests replace them; default_game_root_services() wires
// the real ones.
struct GameRootServices {
  std::function<void(platform::DialogLevel, const std::string&)> show_message;
  std::function<base::Result<std::optional<std::filesystem::path>, std::string>(
      const platform::FileDialogRequest&)>
      choose_file;
  std::function<base::Result<void, std::string>(const std::filesystem::path& image)>
      mount_disc_image;
  // Exactly `count` bytes at `offset` of a file, also inside a mounted disc
  // image; a file too short for them is a failure (checked before anything
  // is allocated).
  std::function<base::Result<std::vector<std::uint8_t>, std::string>(
      const std::filesystem::path&, std::uint64_t offset, std::uint64_t count)>
      read_file_range;
  std::function<bool(const std::filesystem::path&)> game_path_exists;
  // The archive reader's table-of-contents rules.
  std::function<std::optional<std::uint64_t>(std::span<const std::uint8_t> header)>
      archive_header_length;
  std::function<base::Result<void, std::string>(std::span<const std::uint8_t> table)>
      parse_archive_toc;
};

GameRootServices default_game_root_services();

bool has_iso_extension(const std::filesystem::path& path);

// Reads the table-of-contents block at the start of `source` (an archive or
// its header file) and checks that it parses.
base::Result<void, std::string> read_archive_toc_block(const std::filesystem::path& source,
                                                       const GameRootServices& services);

// Checks one archive, reading its table of contents from the ".qh" header
// file when it has one and that file exists.
base::Result<void, std::string> open_archive_for_check(const std::filesystem::path& archive,
                                                       bool has_header_file,
                                                       const GameRootServices& services);

// Nothing, or the reason why `folder` is not the game.
base::Result<void, std::string> validate_game_folder(const std::filesystem::path& folder,
                                                     const GameRootServices& services);

// The game root; none when the user cancelled; or an error message.
base::Result<std::optional<std::filesystem::path>, std::string> explain_missing_game_root(
    const GameRootServices& services);
base::Result<std::optional<std::filesystem::path>, std::string> explain_missing_game_root();

}  // namespace tarvo2::app
