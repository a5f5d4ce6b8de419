// The settings file is read tolerantly: any text must load without a crash,
// and what loads must survive a save and a second load unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "apps/tarvo2-pc/src/port_settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto settings = tarvo2::app::parse_port_settings(text);
  const auto again = tarvo2::app::parse_port_settings(tarvo2::app::format_port_settings(settings));
  if (!(again == settings)) std::abort();
  return 0;
}
