#include "lib/tarvo2-platform/src/clock/cpu_time.hpp"

#include <time.h>

namespace tarvo2::platform::clock {

std::chrono::nanoseconds thread_cpu_time() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

}  // namespace tarvo2::platform::clock
