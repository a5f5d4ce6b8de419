#include "apps/tarvo2-pc/src/pending_modes.hpp"

#include "lib/tarvo2-base/src/console_log.hpp"

namespace tarvo2::app {

// PLACEHOLDERS. Each mode below answers with one line saying that it is not
// part of this build yet and fails (exit code 1). The callers print that text
// after their own failure prefix, so the user sees exactly one line.

namespace {
std::string not_built(std::string_view what) {
  return std::string(what) + " is not part of this build yet";
}
}  // namespace

base::Result<void, std::string> run_live_game(const MountedGame& /*game*/) {
  return base::Err(not_built("the live game"));
}

base::Result<void, std::string> run_dedicated_server(const net::SocketAddress& /*address*/,
                                                     const net::crypto::HandshakeKey& /*handshake_key*/) {
  return base::Err(not_built("the dedicated server"));
}

base::Result<void, std::string> run_material_census() {
  return base::Err(not_built("the material census"));
}

base::Result<void, std::string> parse_render_inspection_args() {
  return base::Err(not_built("render inspection"));
}

base::Result<void, std::string> run_world_stream_probe(bool /*jexs_park_resident*/) {
  return base::Err(not_built("the world-stream probe"));
}

int run_data_check(const DataCheckModes& /*modes*/) {
  base::write_stderr(not_built("the inventory and archive data-check mode") + "\n");
  return 1;
}

}  // namespace tarvo2::app
