#pragma once

// What the client does with the server's messages: the ones about the
// transport (sign-in, refusal, acknowledgements of our snapshots, the clock
// echo) are consumed here, the roster is kept to tie snapshot frames and
// facts (which name their sender by slot) to a player, and everything else
// goes to the session whole, in arrival order.

#include "lib/tarvo2-net/src/client/handshake.hpp"

namespace tarvo2::net::client {

// Drains the connection's incoming messages, reliable ones first, while the
// session lasts. A reliable message that does not decode ends the session
// (the server broke the protocol); an unreliable one is dropped.
void dispatch_server_messages(OnlineClientState& state);

}  // namespace tarvo2::net::client
