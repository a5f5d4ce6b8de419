#include "lib/tarvo2-core/src/physics/solver/contacts/simulation_contact_append.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <stdexcept>
#include <utility>

namespace tarvo2::core::physics::solver::contacts {
namespace {

using Append = AssemblyContactAppend;
using StoreKind = AssemblyContactStoreErrorKind;
using SlotKind = ContactSlotErrorKind;

// A valid contact between bodies in slots 0 and 1; `n` numbers it through
// the first owner word.
AssemblyContactRequest contact(uint64_t n) {
  AssemblyContactRequest r{};
  r.contact.a.centre = {0, -1, 0};
  r.contact.a.token = 1;
  r.contact.b.centre = {0, 1, 0};
  r.contact.b.token = 2;
  r.contact.normal = {0, 1, 0};
  r.contact.token_a = 1;
  r.contact.token_b = 2;
  r.friction = {0.5f, 0.25f, 0.5f};
  r.owner = {n, 7};
  r.table_a = r.solver_a = {9, 0, 1};
  r.table_b = r.solver_b = {9, 1, 1};
  r.frame = 3;
  r.phase = 4;
  r.body_pool = 9;
  return r;
}

AssemblyContactStore store(uint32_t tail, bool overflow) {
  auto s = new_assembly_contact_store(tail, overflow);
  if (!s) throw std::runtime_error(s.error().message());
  return std::move(s).value();
}

Append append(AssemblyContactStore& s, uint64_t n) {
  auto r = append_assembly_contact(s, contact(n));
  if (!r) throw std::runtime_error(r.error().message());
  return r.value();
}

void fill(AssemblyContactStore& s, uint64_t first, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(append(s, first + i), Append::kWritten);
}

TEST(AssemblyContactStore, WritesAContributionIntoTheNextSlot) {
  AssemblyContactStore s = store(8, false);
  ASSERT_EQ(append(s, 1), Append::kWritten);
  const ContactContribution& c = s.slots[0];
  EXPECT_EQ(s.count, 1u);
  EXPECT_EQ(s.reservations[0], 1u);
  EXPECT_EQ(s.next_reservation, 2u);
  EXPECT_EQ(c.pair.kind, kContactPairBodies);
  EXPECT_EQ(c.owner[0], 1u);
  EXPECT_EQ(c.table_b, (SimulationRigidBodyObservation{9, 1, 1}));
  EXPECT_EQ(c.frame, 3u);
  EXPECT_EQ(c.phase, 4u);
  EXPECT_EQ(c.body_pool, 9u);
  EXPECT_EQ(std::bit_cast<uint32_t>(c.block.point_b.w), 2u);
  EXPECT_EQ(s.slots[1].pair.kind, kContactPairEmpty);
}

TEST(AssemblyContactStore, InvalidContactsAreDiscardedAndReleaseTheirSlot) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    void (*spoil)(AssemblyContactRequest&);
  };
  const Case cases[] = {
      {"sliding above static", [](AssemblyContactRequest& r) { r.friction.sliding_friction = 1; }},
      {"restitution above 1", [](AssemblyContactRequest& r) { r.friction.restitution = 2; }},
      {"NaN point", [](AssemblyContactRequest& r) { r.contact.point_a.y = kNaN; }},
      {"body against itself", [](AssemblyContactRequest& r) { r.contact.token_b = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AssemblyContactStore s = store(8, false);
    fill(s, 1, 1);
    AssemblyContactRequest bad = contact(2);
    c.spoil(bad);
    auto r = append_assembly_contact(s, bad);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value(), Append::kDiscarded);
    EXPECT_EQ(s.count, 1u);
    EXPECT_EQ(s.reservations[1], 0u);
    EXPECT_EQ(s.slots[1].pair.kind, kContactPairEmpty);
    EXPECT_EQ(append(s, 3), Append::kWritten);
    EXPECT_EQ(s.slots[1].owner[0], 3u);
  }
}

TEST(AssemblyContactStore, FullStoreWithoutOverflowRefusesAndKeepsItsSlots) {
  AssemblyContactStore s = store(100, false);
  fill(s, 1, kAssemblyContactSlots);
  EXPECT_EQ(append(s, 51), Append::kFull);
  EXPECT_EQ(s.count, kAssemblyContactSlots);
  EXPECT_EQ(s.next_reservation, 51u);
  EXPECT_EQ(s.slots[0].owner[0], 1u);
  EXPECT_EQ(s.slots[49].owner[0], 50u);
  EXPECT_TRUE(s.tail.items.empty());
}

TEST(AssemblyContactStore, FullStoreWithOverflowFlushesThenWritesSlotZero) {
  AssemblyContactStore s = store(100, true);
  fill(s, 1, kAssemblyContactSlots);
  EXPECT_EQ(append(s, 51), Append::kWritten);
  EXPECT_EQ(s.count, 1u);
  EXPECT_EQ(s.slots[0].owner[0], 51u);
  EXPECT_EQ(s.slots[1].pair.kind, kContactPairEmpty);
  EXPECT_EQ(s.tail.stored, 50u);
  EXPECT_EQ(s.tail.running, 50u);
  EXPECT_EQ(s.tail.dropped, 0u);
  ASSERT_TRUE(flush_assembly_contacts(s));
  auto tail = take_assembly_contact_tail(std::move(s));
  ASSERT_TRUE(tail);
  ASSERT_EQ(tail.value().size(), 51u);
  for (uint64_t i = 0; i < 51; ++i) EXPECT_EQ(tail.value()[i].owner[0], i + 1);
}

// Contacts that find no room in the tail are lost to the solver; the tail
// counts them so that a trace shows them.
TEST(AssemblyContactStore, TailKeepsWhatFitsAndCountsTheDroppedContacts) {
  AssemblyContactStore s = store(3, false);
  fill(s, 1, 5);
  ASSERT_TRUE(flush_assembly_contacts(s));
  EXPECT_EQ(s.count, 0u);
  EXPECT_EQ(s.tail.stored, 3u);
  EXPECT_EQ(s.tail.running, 5u);
  EXPECT_EQ(s.tail.dropped, 2u);
  for (uint32_t i = 0; i < kAssemblyContactSlots; ++i) {
    EXPECT_EQ(s.slots[i].pair.kind, kContactPairEmpty);
    EXPECT_EQ(s.reservations[i], 0u);
  }

  fill(s, 6, 1);
  ASSERT_TRUE(flush_assembly_contacts(s));
  EXPECT_EQ(s.tail.stored, 3u);
  EXPECT_EQ(s.tail.running, 3u);  // set back to the maximum
  EXPECT_EQ(s.tail.dropped, 3u);

  auto tail = take_assembly_contact_tail(std::move(s));
  ASSERT_TRUE(tail);
  ASSERT_EQ(tail.value().size(), 3u);
  EXPECT_EQ(tail.value()[0].owner[0], 1u);
  EXPECT_EQ(tail.value()[2].owner[0], 3u);
}

TEST(AssemblyContactStore, OverflowIntoATailWithoutRoomStillWritesTheNewContact) {
  AssemblyContactStore s = store(0, true);
  fill(s, 1, kAssemblyContactSlots);
  EXPECT_EQ(append(s, 51), Append::kWritten);
  EXPECT_EQ(s.count, 1u);
  EXPECT_EQ(s.slots[0].owner[0], 51u);
  EXPECT_EQ(s.tail.stored, 0u);
  EXPECT_EQ(s.tail.dropped, 50u);
}

TEST(AssemblyContactStore, TakingTheTailNeedsEveryReservedSlotFlushed) {
  AssemblyContactStore s = store(3, false);
  fill(s, 1, 1);
  auto r = take_assembly_contact_tail(std::move(s));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, StoreKind::kUnflushedTail);
}

TEST(AssemblyContactStore, AFailedOperationPoisonsTheStore) {
  {
    AssemblyContactStore s = store(3, false);
    fill(s, 1, 2);
    s.tail.store += 1;  // a tail of another store
    auto flushed = flush_assembly_contacts(s);
    ASSERT_FALSE(flushed);
    EXPECT_EQ(flushed.error(),
              (AssemblyContactStoreError{StoreKind::kTailFlush, {SlotKind::kDestinationMismatch}}));
    auto again = append_assembly_contact(s, contact(3));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, StoreKind::kPoisoned);
    EXPECT_EQ(take_assembly_contact_tail(std::move(s)).error().kind, StoreKind::kPoisoned);
  }
  {
    AssemblyContactStore s = store(3, false);
    s.next_reservation = std::numeric_limits<uint64_t>::max();
    auto r = append_assembly_contact(s, contact(1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (AssemblyContactStoreError{StoreKind::kStorage,
                                                    {SlotKind::kReservationGenerationExhausted}}));
    EXPECT_EQ(s.count, 0u);
    EXPECT_EQ(flush_assembly_contacts(s).error().kind, StoreKind::kPoisoned);
  }
  {
    AssemblyContactStore s = store(3, false);
    fill(s, 1, 2);
    s.slots[1] = ContactContribution{};  // reserved but empty
    EXPECT_EQ(
        flush_assembly_contacts(s).error(),
        (AssemblyContactStoreError{StoreKind::kTailFlush, {SlotKind::kUninitializedSlot, 1}}));
  }
}

TEST(AssemblyContactStore, StoresDrawDistinctIdentitiesAndRefuseOversizedTails) {
  AssemblyContactStore a = store(1, false);
  AssemblyContactStore b = store(1, false);
  EXPECT_NE(a.identity, 0u);
  EXPECT_NE(a.identity, b.identity);
  EXPECT_NE(a.generation, b.generation);
  EXPECT_EQ(a.tail.store, a.identity);
  auto r = new_assembly_contact_store(0x80000000u, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, StoreKind::kInitialization);
}

}  // namespace
}  // namespace tarvo2::core::physics::solver::contacts
