#include "lib/tarvo2-core/src/math/native_vq_math_random.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::math {
namespace {

bool operator==(const NativeRandomState& a, const NativeRandomState& b) {
  return a.s0 == b.s0 && a.s1 == b.s1 && a.s2 == b.s2 && a.s3 == b.s3 && a.s4 == b.s4 &&
         a.c == b.c;
}

TEST(NativeRandom, CascadeFromZero) {
  NativeRandomState s{0, 0, 0, 0, 0, 0};
  EXPECT_EQ(advance_native_random(s), 0u);
  EXPECT_EQ(advance_native_random(s), 1u);
  EXPECT_EQ(advance_native_random(s), 7u);
  EXPECT_EQ(advance_native_random(s), 28u);
  EXPECT_TRUE((s == NativeRandomState{28, 21, 15, 10, 6, 4}));
}

TEST(NativeRandom, CounterWrapCarriesThroughAllWords) {
  NativeRandomState s{0, 0, 0, 0, 0, 0xffffffffu};
  EXPECT_EQ(advance_native_random(s), 0u);
  EXPECT_TRUE((s == NativeRandomState{0, 0, 0, 0, 0, 0}));
}

TEST(NativeRandom, CarryOutOfTheLowWord) {
  NativeRandomState s{0, 0, 0, 0, 0xffffffffu, 1};
  EXPECT_EQ(advance_native_random(s), 1u);
  EXPECT_TRUE((s == NativeRandomState{1, 1, 1, 1, 0, 2}));
}

TEST(NativeRandom, CarryInEqualToTheAddendIsACarry) {
  // s4 wraps to 0 with a carry; s3 + 0 + 1 wraps to 0, equal to the addend
  // 0 with a carry in, which is a carry out into s2.
  NativeRandomState s{0, 0, 0, 0xffffffffu, 0xffffffffu, 1};
  EXPECT_EQ(advance_native_random(s), 1u);
  EXPECT_TRUE((s == NativeRandomState{1, 1, 1, 0, 0, 2}));
}

TEST(NativeRandom, SeedOffsetsEachWord) {
  EXPECT_TRUE((seed_native_random(0x10) ==
               NativeRandomState{0xf22d0e66u, 0x883126f9u, 0xc624dd3fu, 0x0702c4acu,
                                 0x9e353f8du, 0x6fdf3b74u}));
}

TEST(NativeRandom, PoisonedLockFailsWithoutAdvancing) {
  NativeRandomGenerator generator({0, 0, 0, 0, 0, 0});
  ASSERT_EQ(*generator.next(), 0u);
  try {
    auto guard = *generator.state().lock();
    base::panic("draw interrupted");
  } catch (const base::Panic&) {
  }
  const auto failed = generator.next();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "vq::math::Random lock poisoned");
  EXPECT_FALSE(generator.next().ok());
}

TEST(NativeRandom, ConcurrentDrawsAreDistinctConsecutiveOutputs) {
  NativeRandomGenerator generator({0, 0, 0, 0, 0, 0});
  NativeRandomState reference{0, 0, 0, 0, 0, 0};
  std::multiset<uint32_t> expected;
  for (int i = 0; i < 4000; ++i) expected.insert(advance_native_random(reference));

  std::vector<std::vector<uint32_t>> drawn(4);
  std::vector<std::thread> threads;
  for (auto& out : drawn) {
    threads.emplace_back([&generator, &out] {
      for (int i = 0; i < 1000; ++i) out.push_back(*generator.next());
    });
  }
  for (auto& t : threads) t.join();
  std::multiset<uint32_t> got;
  for (const auto& out : drawn) got.insert(out.begin(), out.end());
  EXPECT_EQ(got, expected);
}

TEST(NativeRandom, ProcessWideGeneratorDraws) {
  const auto first = next_native_random();
  const auto second = next_native_random();
  ASSERT_TRUE(first.ok() && second.ok());
}

}  // namespace
}  // namespace tarvo2::core::math
