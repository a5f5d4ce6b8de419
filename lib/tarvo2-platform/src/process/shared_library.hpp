#pragma once

// A shared library loaded at run time, for optional peers that are used
// when installed (a reference implementation in a benchmark). Unloaded when
// dropped.

#include <optional>
#include <string>

namespace tarvo2::platform::process {

class SharedLibrary {
 public:
  // None when the library is not installed or cannot be loaded.
  static std::optional<SharedLibrary> open(const std::string& name);

  ~SharedLibrary();
  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&&) = delete;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // The address of an exported symbol; null when it is missing.
  void* symbol(const char* name) const;

  // The symbol as a function pointer of type `Function`.
  template <typename Function>
  Function function(const char* name) const {
    return reinterpret_cast<Function>(symbol(name));
  }

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

}  // namespace tarvo2::platform::process
