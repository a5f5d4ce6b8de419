#pragma once

// Named threads. Every thread of the program is started through
// spawn_named_thread: it carries its full name (Linux keeps only 15 bytes in
// the kernel, so the full name lives in a registry for crash reports), and a
// panic on it runs the panic hook and ends that thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace tarvo2::base {

// The current thread's full name: "main" on the process's first thread, the
// name given to spawn_named_thread on ours, none on foreign threads.
std::optional<std::string> current_thread_name();

// Names the current thread (a foreign thread that adopts a name, or a test).
void set_current_thread_name(const std::string& name);

// Passes each name given by set_current_thread_name on to the operating
// system. The base library sits below the platform layer that knows how,
// so the platform installs this once at start; until then names stay ours.
using OsThreadNamer = void (*)(const std::string& name);
void set_os_thread_namer(OsThreadNamer namer);

// A process-unique number of the current thread, 1 for the main thread, then
// counting up in the order threads first ask; shown as "ThreadId(<n>)".
std::uint64_t current_thread_id_number();

class JoinHandle {
 public:
  JoinHandle() = default;
  JoinHandle(JoinHandle&&) noexcept = default;
  JoinHandle& operator=(JoinHandle&&) noexcept;
  ~JoinHandle();  // detaches a thread that was not joined

  // Waits for the thread; false when it ended by a panic.
  bool join();
  bool joinable() const { return thread_.joinable(); }
  const std::string& name() const { return name_; }

 private:
  friend JoinHandle spawn_named_thread(std::string name, std::function<void()> body);
  std::thread thread_;
  std::string name_;
  std::shared_ptr<bool> panicked_;
};

// Starts `body` on a new thread called `name`. A panic (or any exception)
// escaping `body` runs the panic hook on that thread and ends it.
JoinHandle spawn_named_thread(std::string name, std::function<void()> body);

// Runs `body` as the top of a thread: returns false when it panicked, after
// the panic hook has run. Used by spawn_named_thread and by main().
bool run_catching_panics(const std::function<void()>& body);

}  // namespace tarvo2::base
