#include "lib/tarvo2-platform/src/process/backtrace.hpp"

#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <fmt/format.h>

namespace tarvo2::platform::process {

namespace {

std::string demangled(const char* name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> plain(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

// The running process's modules, read from its own memory map and debug
// information; none when the system refuses.
struct Session {
  Dwfl* dwfl = nullptr;
  Dwfl_Callbacks callbacks{};
  char* debuginfo_path = nullptr;

  Session() {
    callbacks.find_elf = dwfl_linux_proc_find_elf;
    callbacks.find_debuginfo = dwfl_standard_find_debuginfo;
    callbacks.debuginfo_path = &debuginfo_path;
    dwfl = dwfl_begin(&callbacks);
    if (dwfl == nullptr) return;
    if (dwfl_linux_proc_report(dwfl, ::getpid()) != 0 || dwfl_report_end(dwfl, nullptr, nullptr) != 0) {
      dwfl_end(dwfl);
      dwfl = nullptr;
    }
  }
  ~Session() {
    if (dwfl != nullptr) dwfl_end(dwfl);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  std::string describe(std::uintptr_t address, const char* fallback) const {
    if (dwfl == nullptr) return fallback != nullptr ? fallback : "?";
    Dwfl_Module* module = dwfl_addrmodule(dwfl, address);
    if (module == nullptr) return fallback != nullptr ? fallback : "?";
    std::string text;
    if (const char* name = dwfl_module_addrname(module, address)) {
      text = demangled(name);
    } else {
      Dwarf_Addr start = 0;
      const char* module_name =
          dwfl_module_info(module, nullptr, &start, nullptr, nullptr, nullptr, nullptr, nullptr);
      text = fmt::format("{}+{:#x}", module_name != nullptr ? module_name : "?", address - start);
    }
    if (Dwfl_Line* line = dwfl_module_getsrc(module, address)) {
      int number = 0;
      if (const char* file = dwfl_lineinfo(line, nullptr, &number, nullptr, nullptr, nullptr)) {
        text += fmt::format(" at {}:{}", file, number);
      }
    }
    return text;
  }
};

}  // namespace

std::string capture_backtrace() {
  void* frames[132];
  const int count = ::backtrace(frames, 132);
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count),
                                                       &std::free);
  const Session session;
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
    // A return address points after the call; the call's own line is one
    // byte back.
    if (address > 0) --address;
    lines.push_back(session.describe(address, symbols ? symbols.get()[i] : nullptr));
  }
  // The first frames are this function (and, under a sanitizer, its
  // interceptor of backtrace()); the report starts at the caller.
  std::size_t first = 0;
  for (std::size_t i = 0; i < lines.size() && i < 4; ++i) {
    if (lines[i].find("capture_backtrace") != std::string::npos) first = i + 1;
  }
  std::string text;
  for (std::size_t i = first; i < lines.size() && i - first < 128; ++i) {
    if (i > first) text.push_back('\n');
    text += fmt::format("{:4}: {}", i - first, lines[i]);
  }
  return text;
}

}  // namespace tarvo2::platform::process
