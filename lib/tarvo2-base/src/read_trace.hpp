#pragma once

// Settings of the game-file read trace: whether every game-file read is
// reported (TARVO2_TRACE_READS present) and an artificial delay added to
// each read (TARVO2_DIAGNOSTIC_READ_DELAY_MS, whole milliseconds) to expose
// code that assumes reads are fast.

#include <cstdint>
#include <optional>

namespace tarvo2::base {

struct ReadTraceSettings {
  bool trace_reads = false;
  std::optional<std::uint64_t> delay_ms;
};

// Reads both variables once per process; later calls change nothing.
void init_read_trace();

// The settings read by init_read_trace, defaults before it ran.
ReadTraceSettings read_trace_settings();

}  // namespace tarvo2::base
