#pragma once

// Native dialogs: the blocking message box and the desktop file chooser.
// Both fail with a returned message when there is no graphical display or no
// chooser program, so that callers can fall back to the console.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::platform {

enum class DialogLevel { kInformation = 0, kWarning = 1, kError = 2 };

// The title every dialog of the program carries.
inline constexpr std::string_view kDialogTitle = "Tarvo 2";

// True when DISPLAY or WAYLAND_DISPLAY names a display.
bool graphical_display_available();

// Shows "Tarvo 2" with the level's icon, `text` and one OK button, without a
// parent window; blocks until it is closed.
base::Result<void, std::string> show_message_dialog(DialogLevel level, std::string_view text);

struct FileDialogFilter {
  std::string name;                     // "Xbox 360 executable or disc image"
  std::vector<std::string> extensions;  // without dots: "xex", "iso"
};

struct FileDialogRequest {
  std::string title;
  std::vector<FileDialogFilter> filters;
};

// Asks for one existing file. The chosen path, none when the user cancelled,
// or a failure when no chooser could be shown.
base::Result<std::optional<std::filesystem::path>, std::string> open_file_dialog(
    const FileDialogRequest& request);

// The same through a given chooser program that takes zenity's arguments
// (--file-selection, --title=, --file-filter=) and answers as zenity does:
// exit code 0 with the path on standard output, 1 when cancelled.
base::Result<std::optional<std::filesystem::path>, std::string> run_file_chooser(
    const std::string& program, const FileDialogRequest& request);

}  // namespace tarvo2::platform
