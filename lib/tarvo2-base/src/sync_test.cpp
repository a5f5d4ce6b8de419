#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/tarvo2-base/src/debug_format.hpp"
#include "lib/tarvo2-base/src/named_mutex.hpp"
#include "lib/tarvo2-base/src/named_thread.hpp"
#include "lib/tarvo2-base/src/once_cell.hpp"
#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::base {
namespace {

// Replaces the panic hook for one test and restores it after.
class HookCapture {
 public:
  HookCapture() {
    previous_ = take_and_set_panic_hook([this](const PanicInfo& info) {
      messages.push_back(current_thread_name().value_or("<unnamed>") + ": " + info.message);
    });
  }
  ~HookCapture() { take_and_set_panic_hook(previous_); }
  std::vector<std::string> messages;

 private:
  PanicHook previous_;
};

TEST(NamedMutex, PanicThroughAGuardPoisonsTheLock) {
  NamedMutex<int> counter("challenge system", 0);
  {
    auto guard = counter.lock();
    ASSERT_TRUE(guard);
    **guard = 5;
  }
  HookCapture hook;
  auto worker = spawn_named_thread("trv worker", [&] {
    auto guard = counter.lock();
    **guard = 6;
    panic("half-updated");
  });
  EXPECT_FALSE(worker.join());
  ASSERT_EQ(hook.messages.size(), 1u);
  EXPECT_EQ(hook.messages[0], "trv worker: half-updated");

  auto after = counter.lock();
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().message(), "challenge system lock poisoned");
}

TEST(NamedThread, KeepsFullNameAndNumbersThreads) {
  EXPECT_EQ(current_thread_name(), "main");
  EXPECT_EQ(current_thread_id_number(), 1u);
  std::string seen;
  std::uint64_t id = 0;
  auto t = spawn_named_thread("tarvo2 update cleanup", [&] {
    seen = current_thread_name().value_or("");
    id = current_thread_id_number();
  });
  EXPECT_TRUE(t.join());
  EXPECT_EQ(seen, "tarvo2 update cleanup");
  EXPECT_GT(id, 1u);
}

TEST(OnceCell, InitialisesOnceAcrossThreads) {
  OnceCell<int> cell;
  std::atomic<int> calls{0};
  std::vector<JoinHandle> threads;
  for (int i = 0; i < 8; ++i) {
    threads.push_back(spawn_named_thread("cell user", [&] {
      EXPECT_EQ(cell.get_or_init([&] { return ++calls; }), 1);
    }));
  }
  for (auto& t : threads) EXPECT_TRUE(t.join());
  EXPECT_EQ(calls.load(), 1);
  EXPECT_FALSE(cell.set(9));
  EXPECT_EQ(*cell.get(), 1);
}

TEST(DebugFormat, QuotesEscapesAndOptionals) {
  struct Case {
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {debug("plain"), "\"plain\""},
      {debug("a\"b\\c"), "\"a\\\"b\\\\c\""},
      {debug("line\nnext\ttab\r"), "\"line\\nnext\\ttab\\r\""},
      {debug(std::string("nul\0x", 5)), "\"nul\\0x\""},
      {debug("\x1b[0m"), "\"\\u{1b}[0m\""},
      {debug(std::optional<std::string>("x")), "Some(\"x\")"},
      {debug(std::optional<int>()), "None"},
      {debug(std::optional<unsigned>(12)), "Some(12)"},
      {debug("café"), "\"café\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace tarvo2::base
