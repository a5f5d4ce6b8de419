#include "lib/tarvo2-platform/src/process/backtrace.hpp"

#include <execinfo.h>

#include <cstdlib>
#include <memory>

#include <fmt/format.h>

namespace tarvo2::platform::process {

std::string capture_backtrace() {
  void* frames[128];
  const int count = ::backtrace(frames, 128);
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count),
                                                       &std::free);
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text.push_back('\n');
    text += fmt::format("{:4}: {}", i, symbols ? symbols.get()[i] : "?");
  }
  return text;
}

}  // namespace tarvo2::platform::process
