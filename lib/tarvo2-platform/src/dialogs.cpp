#include "lib/tarvo2-platform/src/dialogs.hpp"

#include <SDL.h>

#include <cstdlib>

#include "lib/tarvo2-platform/src/process/process.hpp"

namespace tarvo2::platform {

namespace {

constexpr const char* kNoDisplay =
    "no graphical display is available (neither DISPLAY nor WAYLAND_DISPLAY is set)";

bool env_names_value(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

Uint32 sdl_flags(DialogLevel level) {
  switch (level) {
    case DialogLevel::kInformation:
      return SDL_MESSAGEBOX_INFORMATION;
    case DialogLevel::kWarning:
      return SDL_MESSAGEBOX_WARNING;
    case DialogLevel::kError:
      return SDL_MESSAGEBOX_ERROR;
  }
  return SDL_MESSAGEBOX_INFORMATION;
}

}  // namespace

bool graphical_display_available() {
  return env_names_value("DISPLAY") || env_names_value("WAYLAND_DISPLAY");
}

base::Result<void, std::string> show_message_dialog(DialogLevel level, std::string_view text) {
  if (!graphical_display_available()) return base::Err(std::string(kNoDisplay));
  const std::string title(kDialogTitle);
  const std::string message(text);
  if (SDL_ShowSimpleMessageBox(sdl_flags(level), title.c_str(), message.c_str(), nullptr) != 0) {
    return base::Err(std::string("the message dialog could not be shown: ") + SDL_GetError());
  }
  return base::Ok{};
}

base::Result<std::optional<std::filesystem::path>, std::string> open_file_dialog(
    const FileDialogRequest& request) {
  if (!graphical_display_available()) return base::Err(std::string(kNoDisplay));
  return run_file_chooser("zenity", request);
}

base::Result<std::optional<std::filesystem::path>, std::string> run_file_chooser(
    const std::string& program, const FileDialogRequest& request) {
  std::vector<std::string> arguments{program, "--file-selection", "--title=" + request.title};
  for (const auto& filter : request.filters) {
    std::string patterns;
    for (const auto& extension : filter.extensions) {
      if (!patterns.empty()) patterns.push_back(' ');
      patterns += "*." + extension;
    }
    arguments.push_back("--file-filter=" + filter.name + " | " + patterns);
  }
  auto output = process::run_and_capture(program, arguments);
  if (!output) {
    return base::Err("no desktop file chooser could be started (" + output.error() + ")");
  }
  if (output->exit_code == 1) return std::optional<std::filesystem::path>();
  if (output->exit_code != 0) {
    return base::Err("the file chooser " + program + " failed with exit code " +
                     std::to_string(output->exit_code));
  }
  std::string chosen = std::move(output->standard_output);
  if (!chosen.empty() && chosen.back() == '\n') chosen.pop_back();
  if (chosen.empty()) return std::optional<std::filesystem::path>();
  return std::optional<std::filesystem::path>(std::filesystem::path(chosen));
}

}  // namespace tarvo2::platform
