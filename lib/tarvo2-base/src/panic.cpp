#include "lib/tarvo2-base/src/panic.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

#include "lib/tarvo2-base/src/named_thread.hpp"

namespace tarvo2::base {

namespace {

std::mutex& hook_mutex() {
  static std::mutex mutex;
  return mutex;
}

PanicHook& hook_slot() {
  static PanicHook hook = default_panic_hook;
  return hook;
}

}  // namespace

std::string PanicInfo::report() const {
  if (line == 0 && file == "<unknown>") return "panicked with an exception:\n" + message;
  return "panicked at " + file + ":" + std::to_string(line) + ":" + std::to_string(column) +
         ":\n" + message;
}

Panic::Panic(PanicInfo info) : info_(std::move(info)) {}

namespace {
std::atomic<BacktraceCapture> g_backtrace_capture{nullptr};
}  // namespace

void set_panic_backtrace_capture(BacktraceCapture capture) {
  g_backtrace_capture.store(capture);
}

void panic(std::string message, SourceLocation where) {
  PanicInfo info{std::move(message), where.file, where.line, where.column, {}};
  if (auto capture = g_backtrace_capture.load()) info.backtrace = capture();
  throw Panic(std::move(info));
}

PanicHook take_and_set_panic_hook(PanicHook hook) {
  std::lock_guard lock(hook_mutex());
  PanicHook previous = std::move(hook_slot());
  hook_slot() = std::move(hook);
  return previous;
}

void run_panic_hook(const PanicInfo& info) {
  PanicHook hook;
  {
    std::lock_guard lock(hook_mutex());
    hook = hook_slot();
  }
  if (hook) hook(info);
}

void default_panic_hook(const PanicInfo& info) {
  const auto name = current_thread_name();
  const std::string text =
      "thread '" + name.value_or("<unnamed>") + "' " + info.report() + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

PanicInfo panic_info_from_exception(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Panic& p) {
    return p.info();
  } catch (const std::exception& e) {
    return PanicInfo{e.what(), "<unknown>", 0, 0, {}};
  } catch (...) {
    return PanicInfo{"unknown exception", "<unknown>", 0, 0, {}};
  }
}

}  // namespace tarvo2::base
