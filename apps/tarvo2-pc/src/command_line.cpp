#include "apps/tarvo2-pc/src/command_line.hpp"

#include <algorithm>

namespace tarvo2::app {

namespace {

Arguments& arguments_slot() {
  static Arguments arguments;
  return arguments;
}

}  // namespace

void set_process_arguments(Arguments arguments) {
  arguments_slot() = std::move(arguments);
}

const Arguments& process_arguments() {
  return arguments_slot();
}

bool has_arg(const Arguments& arguments, std::string_view option) {
  return std::any_of(arguments.begin(), arguments.end(),
                     [option](const std::string& argument) { return argument == option; });
}

bool is_changelog_only(const Arguments& arguments) {
  return std::all_of(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(),
                     [](const std::string& argument) { return argument == "--changelog"; });
}

bool is_changelog_only() {
  return is_changelog_only(process_arguments());
}

std::optional<std::string> server_value(const Arguments& arguments) {
  const auto server = std::find(arguments.begin(), arguments.end(), "--server");
  if (server == arguments.end() || server + 1 == arguments.end()) return std::nullopt;
  const std::string& value = *(server + 1);
  if (value.starts_with("--")) return std::nullopt;
  return value;
}

ModeChoice choose_mode(const Arguments& arguments) {
  const auto has = [&](std::string_view option) { return has_arg(arguments, option); };
  ModeChoice choice;
  if (has("--update")) {
    choice.mode = Mode::kUpdate;
  } else if (has("--server")) {
    choice.mode = Mode::kServer;
    choice.server_value = server_value(arguments);
  } else if (is_changelog_only(arguments)) {
    choice.mode = Mode::kGameDialog;
  } else if (has("--live-skating")) {
    choice.mode = Mode::kGameConsole;
  } else if (has("--material-census")) {
    choice.mode = Mode::kMaterialCensus;
  } else if (has("--render-inspection")) {
    choice.mode = Mode::kRenderInspection;
  } else if (has("--check-data")) {
    choice.mode = Mode::kCheckData;
  } else if (has("--probe-jexs-park-resident") || has("--probe-world-stream")) {
    choice.mode = Mode::kWorldStreamProbe;
    choice.probe_jexs_park_resident = has("--probe-jexs-park-resident");
  } else {
    DataCheckModes& modes = choice.data_check;
    modes.voq_sim_resident = has("--inventory-voq-sim-resident");
    modes.voq_sim = modes.voq_sim_resident || has("--inventory-voq-sim");
    modes.voq_sim_kd_line = has("--inventory-voq-sim-kd-line");
    modes.voq_pres = has("--inventory-voq-pres");
    modes.render_assets = has("--inventory-render-assets");
    modes.probe_archives = has("--probe-archives");
    const bool any = modes.voq_sim || modes.voq_sim_kd_line || modes.voq_pres ||
                     modes.render_assets || modes.probe_archives;
    choice.mode = any ? Mode::kDataCheck : Mode::kUsage;
  }
  return choice;
}

bool trace_variable_present(const std::vector<std::string>& variable_names) {
  return std::any_of(variable_names.begin(), variable_names.end(),
                     [](const std::string& name) { return name.starts_with("TARVO2_TRACE"); });
}

bool game_quiet_flag(bool dialog, bool trace_present, const Arguments& arguments) {
  if (dialog) return !trace_present;
  return !trace_present && has_arg(arguments, "--quiet");
}

}  // namespace tarvo2::app
