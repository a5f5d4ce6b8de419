#pragma once

// Panics: a broken invariant stops the current thread. panic() throws Panic;
// the named-thread helper (and the main thread's handler) catch it, run the
// process-wide panic hook and end the thread.

#include <exception>
#include <functional>
#include <string>

namespace tarvo2::base {

// Where in the source a call was made. std::source_location is missing from
// the standard library that clang-14 builds against here, so the compiler
// builtins that both compilers offer fill it in.
struct SourceLocation {
  const char* file = "<unknown>";
  unsigned line = 0;
  unsigned column = 0;

#if __has_builtin(__builtin_COLUMN)
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE(),
                                          unsigned column = __builtin_COLUMN()) {
#else
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE(), unsigned column = 0) {
#endif
    return SourceLocation{file, line, column};
  }
};

// Where a panic was raised and what it said.
struct PanicInfo {
  std::string message;
  std::string file;
  unsigned line = 0;
  unsigned column = 0;
  // The stack where the panic was raised, before anything unwound it; empty
  // when no capture is installed or the fault was not a panic.
  std::string backtrace;

  // "panicked at <file>:<line>:<column>:\n<message>", the report line of the
  // platform's default hook; an exception that was not a panic has no place
  // and says "panicked with an exception:\n<message>".
  std::string report() const;
};

class Panic : public std::exception {
 public:
  explicit Panic(PanicInfo info);
  const char* what() const noexcept override { return info_.message.c_str(); }
  const PanicInfo& info() const { return info_; }

 private:
  PanicInfo info_;
};

[[noreturn]] void panic(std::string message,
                        SourceLocation where = SourceLocation::current());

// The process-wide hook run for every panic, on the panicking thread, before
// that thread ends. The default hook writes "thread '<name>' <report>" to
// standard error.
using PanicHook = std::function<void(const PanicInfo&)>;

// Installs a new hook and returns the one it replaces.
PanicHook take_and_set_panic_hook(PanicHook hook);

// Runs the current hook. Called by whatever catches a Panic at a thread's top.
void run_panic_hook(const PanicInfo& info);

// The default hook's behaviour, for hooks that chain to it.
void default_panic_hook(const PanicInfo& info);

// Captures the calling thread's stack as text. When installed, panic() calls
// it before throwing, so the report shows where the panic was raised and not
// where it was caught. Installed once at start-up (the base library cannot
// read stacks itself); nullptr removes it.
using BacktraceCapture = std::string (*)();
void set_panic_backtrace_capture(BacktraceCapture capture);

// PanicInfo for an exception that is not a Panic (a library threw): the
// exception's text becomes the message.
PanicInfo panic_info_from_exception(const std::exception_ptr& error);

}  // namespace tarvo2::base
