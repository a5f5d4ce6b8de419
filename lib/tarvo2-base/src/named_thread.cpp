#include "lib/tarvo2-base/src/named_thread.hpp"

#include <atomic>
#include <utility>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::base {

namespace {

thread_local std::optional<std::string> t_name;
thread_local std::uint64_t t_id_number = 0;
std::atomic<std::uint64_t> g_next_id{2};
std::atomic<OsThreadNamer> g_os_namer{nullptr};

// Static initialisation runs on the process's first thread, before main.
const std::thread::id g_main_thread_id = std::this_thread::get_id();

bool is_process_main_thread() { return std::this_thread::get_id() == g_main_thread_id; }

}  // namespace

std::optional<std::string> current_thread_name() {
  if (t_name) return t_name;
  if (is_process_main_thread()) return std::string("main");
  return std::nullopt;
}

void set_current_thread_name(const std::string& name) {
  t_name = name;
  if (const OsThreadNamer namer = g_os_namer.load(std::memory_order_acquire)) namer(name);
}

void set_os_thread_namer(OsThreadNamer namer) { g_os_namer.store(namer, std::memory_order_release); }

std::uint64_t current_thread_id_number() {
  if (t_id_number == 0) {
    t_id_number = is_process_main_thread() ? 1 : g_next_id.fetch_add(1);
  }
  return t_id_number;
}

bool run_catching_panics(const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (...) {
    run_panic_hook(panic_info_from_exception(std::current_exception()));
    return false;
  }
}

JoinHandle& JoinHandle::operator=(JoinHandle&& other) noexcept {
  if (this != &other) {
    if (thread_.joinable()) thread_.detach();
    thread_ = std::move(other.thread_);
    name_ = std::move(other.name_);
    panicked_ = std::move(other.panicked_);
  }
  return *this;
}

JoinHandle::~JoinHandle() {
  if (thread_.joinable()) thread_.detach();
}

bool JoinHandle::join() {
  if (!thread_.joinable()) return false;
  thread_.join();
  return !*panicked_;
}

JoinHandle spawn_named_thread(std::string name, std::function<void()> body) {
  JoinHandle handle;
  handle.name_ = name;
  handle.panicked_ = std::make_shared<bool>(false);
  handle.thread_ = std::thread(
      [name = std::move(name), body = std::move(body), panicked = handle.panicked_]() {
        set_current_thread_name(name);
        (void)current_thread_id_number();
        *panicked = !run_catching_panics(body);
      });
  return handle;
}

}  // namespace tarvo2::base
