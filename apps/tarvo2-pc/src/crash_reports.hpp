#pragma once

// How the program tells a user that it stopped: the panic hook turns a fault
// on any thread into a crash report file in the "crash_reports" folder
// beside the profile save, a console report and, for the main thread of an
// ordinary launch, a message dialog; the fatal-error report shows an error
// that ended the game's start.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::app {

// What the installed hook keeps.
struct CrashReportState {
  std::optional<std::filesystem::path> executable_path;
  std::optional<std::filesystem::path> crash_folder;
  base::PanicHook previous_hook;
  bool dialog = false;  // the ordinary launch: the main thread's panic also shows a dialog
};

// The profile save file: TARVO2_SAVE_ROOT (raw) or the working directory's
// "saves" folder, then "SKATER.P".
base::Result<std::filesystem::path, std::string> profile_save_path();

// The crash folder for a profile save path: its folder joined with
// "crash_reports", made absolute against `working_directory`. None when the
// profile path has no folder, or is relative without a working directory.
std::optional<std::filesystem::path> crash_folder_for(
    const std::filesystem::path& profile_path,
    const std::optional<std::filesystem::path>& working_directory);

// "panic-<ns>-<pid>-<sequence>.txt"
std::string crash_report_file_name(std::uint64_t unix_nanoseconds, std::uint32_t process_id,
                                   std::uint64_t sequence);

struct CrashReportFacts {
  std::optional<std::filesystem::path> executable_path;
  const std::string* gpu_name = nullptr;  // null: not chosen yet
  std::string thread_name;
  std::uint64_t thread_id = 0;
  std::string panic_text;  // location and message
  std::string backtrace;
};

// The report file's whole text.
std::string crash_report_text(const CrashReportFacts& facts);

// Builds the hook state (with the dialog flag of the ordinary launch) and
// installs write_crash_report as the panic hook, keeping the previous hook.
void init_crash_reports();

// Installs a hook over an explicit state; init_crash_reports builds the state
// from the process. An empty previous hook becomes the hook being replaced.
void install_crash_report_hook(CrashReportState state);

// Runs on the panicking thread.
void write_crash_report(const CrashReportState& state, const base::PanicInfo& info);

// Writes "controlled skating test failed: <message>" whatever the quiet flag
// says and, for the ordinary launch, shows the message in a dialog.
void report_fatal_error(bool dialog, std::string_view message);

// The first panic message of the simulation thread ("trv SIM") with the
// report's status line, for the simulation hand-off; null while none.
const std::string* sim_panic_message();

// Set once the main or simulation thread panicked; the gamepad thread then
// stops driving the pads.
bool pad_stop_requested();

}  // namespace tarvo2::app
