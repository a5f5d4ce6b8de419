#include "apps/tarvo2-pc/src/game_root.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "apps/tarvo2-pc/src/build_constants.hpp"
#include "apps/tarvo2-pc/src/port_settings.hpp"
#include "lib/tarvo2-base/src/console_log.hpp"
#include "lib/tarvo2-base/src/environment.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-formats/src/disc/host_path.hpp"

namespace tarvo2::app {

namespace {

namespace fs = std::filesystem;
using platform::DialogLevel;

constexpr std::string_view kWelcome =
    "Welcome! Locate your copy of Tarvo 2: select its .xex file (for example default.xex), whose "
    "folder has to hold the game's data folder, or its disc image (.iso).";

// Why `executable` is not the console executable: it cannot be read, or it
// does not begin with the executable's signature. It may lie in a disc image.
std::optional<std::string> executable_fault(const std::string& executable) {
  auto reader = formats::disc::open_host_file_plain(executable);
  if (!reader) return "the file cannot be read (" + reader.error().message() + ")";
  std::array<std::uint8_t, 4> magic{};
  if (auto read = reader->read_exact(magic); !read) {
    return "the file cannot be read (" + read.error().message() + ")";
  }
  if (magic != std::array<std::uint8_t, 4>{'X', 'E', 'X', '2'}) {
    return "the file is not an Xbox 360 executable";
  }
  return std::nullopt;
}

}  // namespace

GameRootServices default_game_root_services() {
  GameRootServices services;
  services.show_message = [](DialogLevel level, const std::string& text) {
    // Without a display the message still reaches the user on the console.
    if (!platform::show_message_dialog(level, text)) base::write_stderr(text + "\n");
  };
  services.choose_file = platform::open_file_dialog;
  return services;
}

std::optional<fs::path> game_root_from_environment() {
  if (auto root = base::env_raw("TARVO2_GAME_ROOT")) return fs::path(*root);
  return std::nullopt;
}

base::Result<void, std::string> validate_game_folder(const fs::path& folder) {
  auto archives = open_game_archives(folder);
  if (!archives) return base::Err(std::move(archives.error()));
  return base::Ok{};
}

base::Result<std::optional<GameCopy>, std::string> explain_missing_game_root(
    const GameRootServices& services) {
  // The environment's root is the user's explicit choice: one that is not
  // the game ends the launch with the reason rather than failing later.
  if (auto root = game_root_from_environment()) {
    auto archives = open_game_archives(*root);
    if (!archives) {
      return base::Err("TARVO2_GAME_ROOT=" + root->string() + " is not Tarvo 2: " +
                       archives.error());
    }
    return std::optional<GameCopy>(GameCopy{*root, std::move(*archives)});
  }

  auto loaded = load_port_settings_reporting();
  if (loaded.warning) services.show_message(DialogLevel::kWarning, *loaded.warning);
  PortSettings settings = std::move(loaded.settings);
  const bool had_root = !settings.game_root.empty();
  DialogLevel level = DialogLevel::kInformation;
  std::string message(kWelcome);
  if (had_root) {
    auto archives = open_game_archives(settings.game_root);
    if (archives) {
      return std::optional<GameCopy>(GameCopy{settings.game_root, std::move(*archives)});
    }
    level = DialogLevel::kWarning;
    message = "Tarvo 2 was not found at " + settings.game_root + ": " + archives.error() +
              ".\n\nLocate your copy of Tarvo 2 again: select its .xex file or its disc image "
              "(.iso).";
  }

  const platform::FileDialogRequest request{
      "Locate Tarvo 2's .xex file or disc image",
      {{"Xbox 360 executable or disc image", {"xex", "iso"}}}};
  while (true) {
    services.show_message(level, message);
    auto chosen = services.choose_file(request);
    if (!chosen) {
      // Asking again would only fail again; the environment is the way out.
      return base::Err("no game folder could be chosen (" + chosen.error() +
                       "); set TARVO2_GAME_ROOT to the game folder or disc image");
    }
    if (!*chosen) {
      auto settings_path = port_settings_path();
      const std::string where = settings_path ? settings_path->string() : "config.json";
      base::log_line("no game folder was chosen: " + where + " names it as \"game_root\"");
      return std::optional<GameCopy>();
    }
    const fs::path file = **chosen;

    std::string executable;
    fs::path candidate;
    if (formats::disc::has_iso_extension(file.string())) {
      // An image the user points at is opened even when an earlier look at
      // the same path failed, so a repaired image is read afresh.
      auto mounted = formats::disc::open_disc_image(file.string());
      if (!mounted) {
        level = DialogLevel::kWarning;
        message = "The disc image could not be read: " + mounted.error() +
                  ".\n\nSelect Tarvo 2's .xex file or disc image.";
        continue;
      }
      executable = formats::disc::join_host_path(file.string(), "default.xex");
      candidate = file;
    } else {
      executable = file.string();
      candidate = file.parent_path();
    }

    std::optional<std::string> reason = executable_fault(executable);
    std::optional<formats::mount::ArchiveTableSet> archives;
    if (!reason) {
      auto opened = open_game_archives(candidate);
      if (opened) {
        archives.emplace(std::move(*opened));
      } else {
        reason = opened.error();
      }
    }
    if (reason) {
      level = DialogLevel::kWarning;
      message = "That is not a Tarvo 2 game folder: " + *reason +
                ".\n\nSelect the .xex file in the folder that holds the game's data folder.";
      continue;
    }

    const std::string root_text = candidate.string();
    if (!base::is_valid_utf8(root_text)) {
      return base::Err(std::string("the game folder's path is not valid Unicode"));
    }
    settings.game_root = root_text;
    // A first installation does not open with the changelog.
    if (!had_root && settings.changelog_seen.empty()) settings.changelog_seen = kVersion;
    auto saved = save_port_settings(settings);
    if (!saved) return base::Err("the settings could not be saved: " + saved.error().message());
    return std::optional<GameCopy>(GameCopy{candidate, std::move(*archives)});
  }
}

base::Result<std::optional<GameCopy>, std::string> explain_missing_game_root() {
  return explain_missing_game_root(default_game_root_services());
}

}  // namespace tarvo2::app
