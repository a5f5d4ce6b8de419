#pragma once

// The command line and the choice of the one mode a run performs. Options
// are whole arguments compared exactly: no abbreviations, no "=" forms, no
// clustering.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo2::app {

using Arguments = std::vector<std::string>;

// The process's arguments, element 0 being the program's path. Stored once
// by main(); empty before.
void set_process_arguments(Arguments arguments);
const Arguments& process_arguments();

// True when any element, element 0 included, equals `option`.
bool has_arg(const Arguments& arguments, std::string_view option);

// True when nothing follows element 0, or every element after it is
// "--changelog": the ordinary launch.
bool is_changelog_only(const Arguments& arguments);
bool is_changelog_only();

// The text after the first "--server": none when nothing follows or the next
// element is itself an option ("--...").
std::optional<std::string> server_value(const Arguments& arguments);

// The six flags of the inventory and archive data checks, in this order.
struct DataCheckModes {
  bool voq_sim = false;  // a simulation inventory was asked for (either form)
  bool voq_sim_resident = false;
  bool voq_sim_kd_line = false;
  bool voq_pres = false;
  bool render_assets = false;
  bool probe_archives = false;
  bool operator==(const DataCheckModes&) const = default;
};

enum class Mode {
  kUpdate,
  kServer,
  kGameDialog,   // the ordinary launch, with dialogs
  kGameConsole,  // --live-skating
  kMaterialCensus,
  kRenderInspection,
  kCheckData,
  kWorldStreamProbe,
  kDataCheck,
  kUsage,
};

struct ModeChoice {
  Mode mode = Mode::kUsage;
  std::optional<std::string> server_value;  // kServer
  bool probe_jexs_park_resident = false;    // kWorldStreamProbe
  DataCheckModes data_check;                // kDataCheck
};

// Tests the options in their fixed order; the first match decides.
ModeChoice choose_mode(const Arguments& arguments);

// Whether any environment variable name begins with "TARVO2_TRACE".
bool trace_variable_present(const std::vector<std::string>& variable_names);

// The console quiet flag of a game launch: the dialog launch is quiet unless
// a trace variable exists; the console launch only with --quiet and no trace
// variable.
bool game_quiet_flag(bool dialog, bool trace_present, const Arguments& arguments);

inline constexpr std::string_view kUsageLine =
    "the playable runtime is not implemented yet; use --check-data, --probe-world-stream, "
    "--probe-jexs-park-resident, --inventory-voq-sim-resident, --inventory-voq-sim-kd-line, or "
    "--probe-archives";

}  // namespace tarvo2::app
