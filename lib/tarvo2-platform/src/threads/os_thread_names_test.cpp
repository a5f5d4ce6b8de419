#include "lib/tarvo2-platform/src/threads/os_thread_names.hpp"

#include <pthread.h>

#include <string>

#include <gtest/gtest.h>

#include "lib/tarvo2-base/src/named_thread.hpp"

namespace tarvo2::platform::threads {
namespace {

std::string os_name_of_this_thread() {
  char buffer[64] = {};
  ::pthread_getname_np(::pthread_self(), buffer, sizeof buffer);
  return buffer;
}

TEST(OsThreadNames, NamedThreadsCarryTheFirstFifteenBytesOfTheirName) {
  install_os_thread_names();
  std::string seen;
  auto handle =
      base::spawn_named_thread("trv a long thread name", [&] { seen = os_name_of_this_thread(); });
  ASSERT_TRUE(handle.join());
  EXPECT_EQ(seen, "trv a long thre");
}

}  // namespace
}  // namespace tarvo2::platform::threads
