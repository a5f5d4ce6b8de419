#include "apps/tarvo2-pc/src/game_root.hpp"

#include <fstream>
#include <limits>

#include <fmt/format.h>

#include "apps/tarvo2-pc/src/build_constants.hpp"
#include "apps/tarvo2-pc/src/port_settings.hpp"
#include "lib/tarvo2-base/src/console_log.hpp"
#include "lib/tarvo2-base/src/environment.hpp"
#include "lib/tarvo2-base/src/text.hpp"

namespace tarvo2::app {

namespace {

namespace fs = std::filesystem;
using platform::DialogLevel;

constexpr std::string_view kWelcome =
    "Welcome! Locate your copy of Tarvo 2: select its .xex file (for example default.xex), whose "
    "folder has to hold the game's data folder, or its disc image (.iso).";

fs::path join_game_path(const fs::path& folder, std::string_view relative) {
  std::string native(relative);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return folder / native;
}

base::Result<std::vector<std::uint8_t>, std::string> read_plain_file_range(const fs::path& path,
                                                                           std::uint64_t offset,
                                                                           std::uint64_t count) {
  const auto failure = [&](const std::string& why) {
    return base::Err("failed to read " + path.string() + ": " + why);
  };
  std::error_code error;
  const std::uint64_t size = fs::file_size(path, error);
  if (error) return failure(error.message());
  // The size is checked before the buffer exists, so a hostile length in a
  // header never decides an allocation.
  if (offset > size || count > size - offset) return failure("unexpected end of file");
  std::ifstream file(path, std::ios::binary);
  if (!file) return failure("cannot be opened");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  if (static_cast<std::uint64_t>(file.gcount()) != count) return failure("unexpected end of file");
  return bytes;
}

std::uint32_t big_endian_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) << 24 |
         static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 8 | static_cast<std::uint32_t>(bytes[at + 3]);
}

std::string path_text(const fs::path& path) {
  return path.string();
}

}  // namespace

GameRootServices default_game_root_services() {
  GameRootServices services;
  services.show_message = [](DialogLevel level, const std::string& text) {
    // Without a display the message still reaches the user on the console.
    if (!platform::show_message_dialog(level, text)) base::write_stderr(text + "\n");
  };
  services.choose_file = platform::open_file_dialog;
  // PLACEHOLDER until the disc-image reader is part of the build.
  services.mount_disc_image = [](const fs::path&) -> base::Result<void, std::string> {
    return base::Err(std::string("disc images are not part of this build yet"));
  };
  services.read_file_range = read_plain_file_range;
  services.game_path_exists = [](const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
  };
  // PLACEHOLDER until the archive reader is part of the build: no table of
  // contents can be read, so no folder passes the check yet.
  services.archive_header_length =
      [](std::span<const std::uint8_t>) -> std::optional<std::uint64_t> { return std::nullopt; };
  services.parse_archive_toc =
      [](std::span<const std::uint8_t>) -> base::Result<void, std::string> {
    return base::Err(
        std::string("reading archive tables of contents is not part of this build yet"));
  };
  return services;
}

bool has_iso_extension(const fs::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension == ".iso";
}

base::Result<void, std::string> read_archive_toc_block(const fs::path& source,
                                                       const GameRootServices& services) {
  std::vector<std::uint8_t> block = TARVO2_TRY(services.read_file_range(source, 0, 16));
  std::uint64_t length = 0;
  if (block[0] == 'E' && block[1] == 'B') {
    const auto more = TARVO2_TRY(services.read_file_range(source, 16, 32));
    block.insert(block.end(), more.begin(), more.end());
    const auto declared = services.archive_header_length(block);
    if (!declared) return base::Err(std::string("IntegerOverflow"));
    length = *declared;
  } else {
    length = big_endian_u32(block, 12);
  }
  if (length < block.size()) {
    return base::Err(
        fmt::format("HeaderOutsideFile {{ declared: {}, actual: {} }}", length, block.size()));
  }
  const auto rest =
      TARVO2_TRY(services.read_file_range(source, block.size(), length - block.size()));
  block.insert(block.end(), rest.begin(), rest.end());
  return services.parse_archive_toc(block);
}

base::Result<void, std::string> open_archive_for_check(const fs::path& archive,
                                                       bool has_header_file,
                                                       const GameRootServices& services) {
  fs::path source = archive;
  if (has_header_file) {
    fs::path header = archive;
    header.replace_extension("qh");
    if (services.game_path_exists(header)) source = header;
  }
  return read_archive_toc_block(source, services);
}

base::Result<void, std::string> validate_game_folder(const fs::path& folder,
                                                     const GameRootServices& services) {
  for (const auto& archive : kGameArchives) {
    const fs::path joined = join_game_path(folder, archive.relative_path);
    if (!services.game_path_exists(joined)) {
      return base::Err(std::string(archive.relative_path) + " is missing");
    }
    auto checked = open_archive_for_check(joined, archive.has_header_file, services);
    if (!checked) {
      return base::Err(std::string(archive.relative_path) + " cannot be read (" + checked.error() +
                       ")");
    }
  }
  return base::Ok{};
}

base::Result<std::optional<fs::path>, std::string> explain_missing_game_root(
    const GameRootServices& services) {
  // The environment's root is taken as it is: a folder without game data is
  // reported later by the game itself.
  if (auto root = base::env_raw("TARVO2_GAME_ROOT")) {
    return std::optional<fs::path>(fs::path(*root));
  }

  PortSettings settings = load_port_settings();
  const bool had_root = !settings.game_root.empty();
  DialogLevel level = DialogLevel::kInformation;
  std::string message(kWelcome);
  if (had_root) {
    auto valid = validate_game_folder(settings.game_root, services);
    if (valid) return std::optional<fs::path>(fs::path(settings.game_root));
    level = DialogLevel::kWarning;
    message = "Tarvo 2 was not found at " + settings.game_root + ": " + valid.error() +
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
      const std::string where = settings_path ? path_text(*settings_path) : "config.json";
      base::log_line("no game folder was chosen: " + where + " names it as \"game_root\"");
      return std::optional<fs::path>();
    }
    const fs::path file = **chosen;

    fs::path executable;
    fs::path candidate;
    if (has_iso_extension(file)) {
      auto mounted = services.mount_disc_image(file);
      if (!mounted) {
        level = DialogLevel::kWarning;
        message = "The disc image could not be read: " + mounted.error() +
                  ".\n\nSelect Tarvo 2's .xex file or disc image.";
        continue;
      }
      executable = file / "default.xex";
      candidate = file;
    } else {
      executable = file;
      candidate = file.parent_path();
    }

    std::optional<std::string> reason;
    auto magic = services.read_file_range(executable, 0, 4);
    if (!magic) {
      reason = "the file cannot be read (" + magic.error() + ")";
    } else if (std::string(magic->begin(), magic->end()) != "XEX2") {
      reason = "the file is not an Xbox 360 executable";
    } else if (auto valid = validate_game_folder(candidate, services); !valid) {
      reason = valid.error();
    }
    if (reason) {
      level = DialogLevel::kWarning;
      message = "That is not a Tarvo 2 game folder: " + *reason +
                ".\n\nSelect the .xex file in the folder that holds the game's data folder.";
      continue;
    }

    const std::string root_text = path_text(candidate);
    if (!base::is_valid_utf8(root_text)) {
      return base::Err(std::string("the game folder's path is not valid Unicode"));
    }
    settings.game_root = root_text;
    // A first installation does not open with the changelog.
    if (!had_root && settings.changelog_seen.empty()) settings.changelog_seen = kVersion;
    auto saved = save_port_settings(settings);
    if (!saved) return base::Err("config.json could not be saved: " + saved.error().message());
    return std::optional<fs::path>(candidate);
  }
}

base::Result<std::optional<fs::path>, std::string> explain_missing_game_root() {
  return explain_missing_game_root(default_game_root_services());
}

}  // namespace tarvo2::app
