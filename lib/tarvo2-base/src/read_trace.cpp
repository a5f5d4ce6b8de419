#include "lib/tarvo2-base/src/read_trace.hpp"

#include "lib/tarvo2-base/src/decimal.hpp"
#include "lib/tarvo2-base/src/environment.hpp"
#include "lib/tarvo2-base/src/once_cell.hpp"

namespace tarvo2::base {

namespace {

OnceCell<ReadTraceSettings> g_settings;
// Reports every game-file read.
constinit EnvPresenceSwitch g_trace_reads("TARVO2_TRACE_READS");

}  // namespace

void init_read_trace() {
  (void)g_settings.get_or_init([] {
    ReadTraceSettings settings;
    settings.trace_reads = g_trace_reads.on();
    if (auto delay = env_text("TARVO2_DIAGNOSTIC_READ_DELAY_MS")) {
      settings.delay_ms = parse_decimal_u64(*delay);
    }
    return settings;
  });
}

ReadTraceSettings read_trace_settings() {
  const ReadTraceSettings* settings = g_settings.get();
  return settings != nullptr ? *settings : ReadTraceSettings{};
}

}  // namespace tarvo2::base
