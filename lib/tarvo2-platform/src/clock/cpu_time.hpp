#pragma once

// Processor time spent by the calling thread, for measurements that must
// hold up on a busy machine (wall time counts the other programs too).

#include <chrono>

namespace tarvo2::platform::clock {

std::chrono::nanoseconds thread_cpu_time();

}  // namespace tarvo2::platform::clock
