#include "apps/tarvo2-pc/src/crash_reports.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "apps/tarvo2-pc/src/build_constants.hpp"
#include "apps/tarvo2-pc/src/command_line.hpp"
#include "lib/tarvo2-base/src/console_log.hpp"
#include "lib/tarvo2-base/src/environment.hpp"
#include "lib/tarvo2-base/src/named_thread.hpp"
#include "lib/tarvo2-base/src/once_cell.hpp"
#include "lib/tarvo2-platform/src/dialogs.hpp"
#include "lib/tarvo2-platform/src/files/atomic_file.hpp"
#include "lib/tarvo2-platform/src/gpu_adapter.hpp"
#include "lib/tarvo2-platform/src/pad_rumble.hpp"
#include "lib/tarvo2-platform/src/process/backtrace.hpp"
#include "lib/tarvo2-platform/src/process/process.hpp"

namespace tarvo2::app {

namespace {

constexpr std::string_view kSimThreadName = "trv SIM";
constexpr std::string_view kGpuNotChosen = "<not chosen yet>";

std::atomic<std::uint64_t> g_report_sequence{0};
std::atomic<bool> g_pad_stop{false};
base::OnceCell<std::string> g_sim_panic_message;

// Keeps the status line and a fallback report together on the console.
std::mutex& stderr_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::uint64_t unix_nanoseconds_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto count = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

base::Result<std::filesystem::path, std::string> save_report(
    const std::optional<std::filesystem::path>& crash_folder, std::string_view text) {
  if (!crash_folder) return base::Err(std::string("save directory unavailable"));
  std::error_code error;
  std::filesystem::create_directories(*crash_folder, error);
  if (error) return base::Err(error.message());
  const std::uint64_t sequence = g_report_sequence.fetch_add(1);
  const auto path =
      *crash_folder /
      crash_report_file_name(unix_nanoseconds_now(), platform::process::current_process_id(), sequence);
  // Exclusive creation never overwrites an older report.
  auto written = platform::files::write_new_file(path, text);
  if (!written) return base::Err(written.error().code.message());
  return path;
}

}  // namespace

base::Result<std::filesystem::path, std::string> profile_save_path() {
  if (auto root = base::env_raw("TARVO2_SAVE_ROOT")) {
    return std::filesystem::path(*root) / "SKATER.P";
  }
  std::error_code error;
  auto folder = std::filesystem::current_path(error);
  if (error) return base::Err(error.message());
  return folder / "saves" / "SKATER.P";
}

std::optional<std::filesystem::path> crash_folder_for(
    const std::filesystem::path& profile_path,
    const std::optional<std::filesystem::path>& working_directory) {
  if (!profile_path.has_filename() || !profile_path.has_relative_path()) return std::nullopt;
  // A bare file name lies in the working directory.
  std::filesystem::path folder = profile_path.parent_path() / "crash_reports";
  if (folder.is_relative()) {
    if (!working_directory) return std::nullopt;
    folder = *working_directory / folder;
  }
  return folder;
}

std::string crash_report_file_name(std::uint64_t unix_nanoseconds, std::uint32_t process_id,
                                   std::uint64_t sequence) {
  return fmt::format("panic-{}-{}-{}.txt", unix_nanoseconds, process_id, sequence);
}

std::string crash_report_text(const CrashReportFacts& facts) {
  std::string text;
  text += "Tarvo 2 PC panic\n";
  text += fmt::format("Version: {}\n", kVersion);
  text += "Executable: " +
          (facts.executable_path ? facts.executable_path->string() : std::string("<unknown>")) +
          "\n";
  text += "GPU: " + (facts.gpu_name ? *facts.gpu_name : std::string(kGpuNotChosen)) + "\n";
  text += fmt::format("Thread: {} (ThreadId({}))\n", facts.thread_name, facts.thread_id);
  text += "\n" + facts.panic_text + "\n";
  text += "\nBacktrace (captured automatically):\n";
  text += facts.backtrace + "\n";
  return text;
}

void init_crash_reports() {
  CrashReportState state;
  state.executable_path = platform::process::current_executable_path();
  if (auto profile = profile_save_path()) {
    std::error_code error;
    auto working_directory = std::filesystem::current_path(error);
    state.crash_folder = crash_folder_for(
        *profile, error ? std::nullopt : std::optional<std::filesystem::path>(working_directory));
  }
  state.dialog = is_changelog_only();
  // The stack is read where a panic is raised, before unwinding loses it.
  base::set_panic_backtrace_capture(&platform::process::capture_backtrace);
  install_crash_report_hook(std::move(state));
}

void install_crash_report_hook(CrashReportState state) {
  auto shared = std::make_shared<CrashReportState>(std::move(state));
  // The new hook must hold the one it replaces, so the slot is swapped in two
  // steps: take the old hook out, then install the new one that keeps it.
  auto replaced = base::take_and_set_panic_hook(nullptr);
  if (!shared->previous_hook) shared->previous_hook = std::move(replaced);
  base::take_and_set_panic_hook(
      [shared](const base::PanicInfo& info) { write_crash_report(*shared, info); });
}

void write_crash_report(const CrashReportState& state, const base::PanicInfo& info) {
  const std::string thread_name = base::current_thread_name().value_or("<unnamed>");
  const bool is_main = thread_name == "main";
  const bool is_sim = thread_name == kSimThreadName;
  if (is_main || is_sim) {
    g_pad_stop.store(true);
    platform::stop_all_pad_rumble();
  }

  const std::string panic_text = info.report();
  const std::string* gpu_name = platform::gpu_adapter_name();
  const std::string text = crash_report_text(
      CrashReportFacts{state.executable_path, gpu_name, thread_name,
                       base::current_thread_id_number(), panic_text,
                       // An exception that was not a panic carries no stack:
                       // the one where it was caught is the best there is.
                       info.backtrace.empty() ? platform::process::capture_backtrace()
                                              : info.backtrace});

  auto saved = save_report(state.crash_folder, text);
  const std::string status =
      saved ? "crash report: " + saved->string()
            : "could not save crash report: " + saved.error() + "; see console backtrace";

  if (is_sim) {
    (void)g_sim_panic_message.set("SIM thread panicked: " + panic_text + "\n" + status);
  }
  {
    std::lock_guard lock(stderr_mutex());
    base::write_stderr(status + "\n");
    if (!saved) base::write_stderr(text + "\n");
  }
  if (state.previous_hook) state.previous_hook(info);
  if (state.dialog && is_main) {
    (void)platform::show_message_dialog(
        platform::DialogLevel::kError,
        "Tarvo 2 stopped because of an error:\n\n" + panic_text +
            "\n\nGPU: " + (gpu_name ? *gpu_name : std::string(kGpuNotChosen)) + "\n" + status);
  }
}

void report_fatal_error(bool dialog, std::string_view message) {
  base::write_stderr("controlled skating test failed: " + std::string(message) + "\n");
  if (!dialog) return;
  const std::string* gpu_name = platform::gpu_adapter_name();
  const std::string gpu_part = gpu_name ? "\n\nGPU: " + *gpu_name : std::string();
  // Without a display the console line above is the whole report.
  (void)platform::show_message_dialog(
      platform::DialogLevel::kError,
      "Tarvo 2 stopped because of an error:\n\n" + std::string(message) + gpu_part);
}

const std::string* sim_panic_message() {
  return g_sim_panic_message.get();
}

bool pad_stop_requested() {
  return g_pad_stop.load();
}

}  // namespace tarvo2::app
