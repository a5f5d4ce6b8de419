#include "lib/tarvo2-platform/src/threads/os_thread_names.hpp"

#include <pthread.h>

#include "lib/tarvo2-base/src/named_thread.hpp"

namespace tarvo2::platform::threads {

void set_os_thread_name(const std::string& name) {
  // The kernel keeps at most 15 bytes; the full name stays with the base
  // library.
  const std::string shortened = name.substr(0, 15);
  ::pthread_setname_np(::pthread_self(), shortened.c_str());
}

void install_os_thread_names() {
  base::set_os_thread_namer(&set_os_thread_name);
}

}  // namespace tarvo2::platform::threads
