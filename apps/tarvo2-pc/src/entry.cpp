#include "apps/tarvo2-pc/src/entry.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "apps/tarvo2-pc/src/build_constants.hpp"
#include "apps/tarvo2-pc/src/command_line.hpp"
#include "apps/tarvo2-pc/src/crash_reports.hpp"
#include "apps/tarvo2-pc/src/data_root_check.hpp"
#include "apps/tarvo2-pc/src/game_root.hpp"
#include "apps/tarvo2-pc/src/game_start.hpp"
#include "apps/tarvo2-pc/src/mounted_game.hpp"
#include "apps/tarvo2-pc/src/pending_modes.hpp"
#include "apps/tarvo2-pc/src/port_settings.hpp"
#include "apps/tarvo2-pc/src/update_link.hpp"
#include "apps/tarvo2-pc/src/warn_log_sink.hpp"
#include "lib/tarvo2-base/src/console_log.hpp"
#include "lib/tarvo2-base/src/environment.hpp"
#include "lib/tarvo2-base/src/named_thread.hpp"
#include "lib/tarvo2-base/src/read_trace.hpp"
#include "lib/tarvo2-core/src/math/fp_environment.hpp"
#include "lib/tarvo2-net/src/server.hpp"
#include "lib/tarvo2-platform/src/threads/os_thread_names.hpp"

namespace tarvo2::app {

namespace {

// Top-level messages respect the console quiet flag.
void error_line(const std::string& text) {
  if (!base::trace_env_absent()) base::write_stderr(text + "\n");
}

int failure_to_exit_code(const base::Result<void, std::string>& result, std::string_view prefix) {
  if (result) return 0;
  error_line(std::string(prefix) + result.error());
  return 1;
}

int run_dedicated_server_mode(const ModeChoice& choice, const net::crypto::HandshakeKey& key) {
  const std::optional<std::string_view> value =
      choice.server_value ? std::optional<std::string_view>(*choice.server_value) : std::nullopt;
  const auto address = net::parse_server_address(value);
  if (!address) {
    error_line("--server takes ip:port, ip or :port");
    return 1;
  }
  start_server_update_check(new_update_config(), kProductName);
  return failure_to_exit_code(run_dedicated_server(*address, key), "dedicated server failed: ");
}

int run_game_mode(bool dialog, const Arguments& arguments) {
  const bool trace_present = trace_variable_present(base::env_names());
  base::set_trace_env_absent(game_quiet_flag(dialog, trace_present, arguments));
  base::init_read_trace();
  // Before the first archive is read, so every game-file read is seen.
  install_read_trace(base::read_trace_settings());
  auto copy = explain_missing_game_root();
  if (!copy) {
    report_fatal_error(dialog, copy.error());
    return 1;
  }
  if (!*copy) return 0;
  std::vector<std::string> warnings;
  const MountedGame game = mount_game(std::move(**copy), load_port_settings().linked_dlc, warnings);
  for (const auto& warning : warnings) error_line(warning);
  auto played = run_game(game);
  if (!played) {
    report_fatal_error(dialog, played.error());
    return 1;
  }
  return 0;
}

int run_chosen_mode(const ModeChoice& choice, const Arguments& arguments,
                    const net::crypto::HandshakeKey& key) {
  switch (choice.mode) {
    case Mode::kUpdate:
      return update_from_command_line() ? 0 : 1;
    case Mode::kServer:
      return run_dedicated_server_mode(choice, key);
    case Mode::kGameDialog:
      return run_game_mode(true, arguments);
    case Mode::kGameConsole:
      return run_game_mode(false, arguments);
    case Mode::kMaterialCensus:
      return failure_to_exit_code(run_material_census(), "material census failed: ");
    case Mode::kRenderInspection:
      return failure_to_exit_code(parse_render_inspection_args(), "render inspection failed: ");
    case Mode::kCheckData:
      return run_data_root_check();
    case Mode::kWorldStreamProbe:
      return failure_to_exit_code(run_world_stream_probe(choice.probe_jexs_park_resident),
                                  "world-stream probe failed: ");
    case Mode::kDataCheck:
      return run_data_check(choice.data_check);
    case Mode::kUsage:
      break;
  }
  error_line(std::string(kUsageLine));
  return 1;
}

}  // namespace

HandshakeChoice choose_handshake_key(std::optional<std::string_view> override_text,
                                     std::string_view builtin_text) {
  HandshakeChoice choice;
  const std::string_view source =
      override_text ? "TARVO2_HANDSHAKE_KEY" : "the built-in handshake value";
  if (auto key = net::crypto::parse_builtin_key_hex(override_text.value_or(builtin_text))) {
    choice.key = *key;
    if (std::all_of(key->begin(), key->end(), [](std::uint8_t byte) { return byte == 0; })) {
      choice.warning = "warning: " + std::string(source) + " is all zero; online play is off";
    }
  } else {
    choice.warning =
        "warning: " + std::string(source) + " is not 64 hexadecimal digits; online play is off";
  }
  return choice;
}

int run_main(int argc, char** argv) {
  Arguments arguments(argv, argv + argc);
  set_process_arguments(arguments);
  // Thread names reach debuggers and process lists from the first thread on.
  platform::threads::install_os_thread_names();

  // Crash reports first, before anything else can fail.
  init_crash_reports();

  int exit_code = 1;
  // The main thread's panics end the run with code 1 after the hook ran.
  (void)base::run_catching_panics([&] {
    // The simulation's results depend on round-to-nearest with denormals
    // kept; a library that changed the processor's float mode would silently
    // change the game, so stop loudly instead.
    core::math::require_fp_environment();
    if (base::env_raw("TARVO2_WGPU_LOG")) install_warn_log_sink();

    const auto override_text = base::env_raw("TARVO2_HANDSHAKE_KEY");
    const HandshakeChoice handshake = choose_handshake_key(
        override_text ? std::optional<std::string_view>(*override_text) : std::nullopt,
        builtin_handshake_key_hex());
    if (handshake.warning) error_line(*handshake.warning);
    (void)net::crypto::store_handshake_key(handshake.key);

    exit_code = run_chosen_mode(choose_mode(arguments), arguments, handshake.key);
  });
  return exit_code;
}

}  // namespace tarvo2::app
