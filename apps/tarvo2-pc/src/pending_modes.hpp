#pragma once

// Entry functions of the modes whose subsystems are not part of this build
// yet. The entry point reaches every mode through these; each will call into
// its subsystem once that is built.

#include <filesystem>
#include <string>

#include "apps/tarvo2-pc/src/command_line.hpp"
#include "apps/tarvo2-pc/src/mounted_game.hpp"
#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-net/src/crypto/handshake_key.hpp"
#include "lib/tarvo2-net/src/server.hpp"

namespace tarvo2::app {

// Runs the live game until its window closes.
base::Result<void, std::string> run_live_game(const MountedGame& game);

// Runs the dedicated server; returns only when its start-up fails.
base::Result<void, std::string> run_dedicated_server(const net::SocketAddress& address,
                                                     const net::crypto::HandshakeKey& handshake_key);

base::Result<void, std::string> run_material_census();

// Reads the render-inspection options and runs the inspection.
base::Result<void, std::string> parse_render_inspection_args();

// The world-stream probe, with or without the Jex's Park resident check.
base::Result<void, std::string> run_world_stream_probe(bool jexs_park_resident);

// The inventory and archive data checks; returns the exit code.
int run_data_check(const DataCheckModes& modes);

}  // namespace tarvo2::app
