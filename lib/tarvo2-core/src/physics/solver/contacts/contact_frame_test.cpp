#include "lib/tarvo2-core/src/physics/solver/contacts/contact_frame.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tarvo2::core::physics::solver::contacts {
namespace {

using K = ContactAppendErrorKind;
using B = ContactBinding;
using Handle = SimulationRigidBodyObservation;
using bodies::RigidBodyPool;

ContactAppendError append_error(K kind) {
  ContactAppendError e;
  e.kind = kind;
  return e;
}

const math::Matrix4 kIdentity{{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}};

Handle insert(RigidBodyPool& pool, uint32_t kind) {
  auto inertia = std::make_shared<const bodies::SimulationInertia>(
      bodies::SimulationInertia{{1, 1, 1}, 1.0f, 0, 0, 0, 0, 0});
  auto h = bodies::insert_rigid_body(pool, kIdentity, inertia, kind);
  if (!h || !*h) throw std::runtime_error("insertion failed");
  return **h;
}

// A pool with the static body and two Active bodies, its frame begun, and
// a contact manager for that frame.
struct Scene {
  std::unique_ptr<RigidBodyPool> pool;
  Handle ground, a, b;
  bodies::DynamicUpdatePlan plan;
  ContactFrame frame;
  ContactPhaseIdentities phase;

  explicit Scene(uint32_t maximum = 8) {
    auto p = bodies::new_rigid_body_pool(4);
    if (!p) throw std::runtime_error(p.error().message());
    pool = std::make_unique<RigidBodyPool>(std::move(p).value());
    ground = insert(*pool, bodies::kInsertStatic);
    a = insert(*pool, bodies::kStateActive);
    b = insert(*pool, bodies::kStateActive);
    bodies::begin_rigid_body_frame(*pool, 1.0f / 60.0f);
    auto built = bodies::build_dynamic_update_plan(*pool);
    if (!built) throw std::runtime_error(built.error().message());
    plan = std::move(built).value();
    phase = {5, pool->authority, plan.frame, plan.phase, ground};
    frame.manager = 5;
    frame.static_body = ground;
    frame.body_pool = pool->authority;
    frame.frame = plan.frame;
    frame.maximum = maximum;
  }

  ContactContribution contact(const Handle& first, const Handle& second) const {
    ContactContribution c;
    c.pair.kind = kContactPairBodies;
    c.table_a = c.solver_a = first;
    c.table_b = c.solver_b = second;
    c.frame = phase.frame;
    c.phase = phase.phase;
    c.body_pool = phase.body_pool;
    c.block.point_a.w = c.block.centre_a.w = lane_from_bits(first.id + 1);
    c.block.point_b.w = c.block.centre_b.w = lane_from_bits(second.id + 1);
    return c;
  }
};

TEST(ContactFrameAppend, AppendsPairAndStaticListsWithDenseOrdinals) {
  Scene s;
  const std::vector<ContactContribution> statics{s.contact(s.a, s.ground),
                                                 s.contact(s.b, s.ground)};
  const std::vector<ContactContribution> pairs{s.contact(s.a, s.b)};
  ASSERT_TRUE(append_static_contributions(s.frame, s.phase, statics, s.plan));
  ASSERT_TRUE(append_pair_contributions(s.frame, s.phase, pairs, s.plan));
  ASSERT_EQ(s.frame.contacts.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(s.frame.contacts[i].dense_ordinal, i);
  EXPECT_EQ(s.frame.contacts[1].contribution.table_a, s.b);
  EXPECT_EQ(s.frame.contacts[2].contribution.table_b, s.b);
}

// The faulty contribution is the second of the list: nothing of the list
// is appended, and the error names position 1.
TEST(ContactFrameAppend, RefusesTheWholeListAtTheFirstFaultyContribution) {
  struct Case {
    const char* name;
    bool against_static;
    void (*spoil)(const Scene&, ContactContribution&);
    ContactAppendError expected;
  };
  auto at = [](K kind, B binding) {
    ContactAppendError e = append_error(kind);
    e.contribution_ordinal = 1;
    e.binding = binding;
    return e;
  };
  ContactAppendError token = at(K::kBindingTokenMismatch, B::kTableBodyA);
  token.expected = 2;
  token.actual = 7;
  ContactAppendError side = at(K::kBindingTokenMismatch, B::kSolverSide1);
  side.expected = 3;
  side.actual = 9;
  ContactAppendError stale = at(K::kBody, B::kTableBodyA);
  stale.source = {bodies::RigidBodyPoolErrorKind::kStaleHandle, 0, 1, 0};
  ContactAppendError foreign = at(K::kBody, B::kTableBodyB);
  foreign.source = {bodies::RigidBodyPoolErrorKind::kForeignHandle, 0, 0, 0};

  const Case cases[] = {
      {"other pool", false, [](const Scene&, ContactContribution& c) { c.body_pool += 1; },
       at(K::kContributionBodyPoolMismatch, B::kTableBodyA)},
      {"other frame", false, [](const Scene&, ContactContribution& c) { c.frame += 1; },
       at(K::kContributionFrameMismatch, B::kTableBodyA)},
      {"other phase", false, [](const Scene&, ContactContribution& c) { c.phase += 1; },
       at(K::kContributionPhaseMismatch, B::kTableBodyA)},
      {"solver side differs", false,
       [](const Scene& s, ContactContribution& c) { c.solver_a = s.ground; },
       at(K::kRoleMismatch, B::kTableBodyA)},
      {"stale body", false,
       [](const Scene&, ContactContribution& c) {
         c.table_a.occurrence += 10;
         c.solver_a = c.table_a;
       },
       stale},
      {"foreign body", false,
       [](const Scene&, ContactContribution& c) {
         c.table_b.authority += 1000;
         c.solver_b = c.table_b;
       },
       foreign},
      // The last slot number, which has no token, fails the range test first.
      {"slot without a token", false,
       [](const Scene&, ContactContribution& c) {
         c.table_a.id = 0xFFFFFFFFu;
         c.solver_a = c.table_a;
       },
       at(K::kBody, B::kTableBodyA)},
      {"wrong token", false,
       [](const Scene&, ContactContribution& c) { c.block.point_a.w = lane_from_bits(7); }, token},
      {"centre token differs", false,
       [](const Scene&, ContactContribution& c) { c.block.centre_b.w = lane_from_bits(9); }, side},
      {"static list, body B not static", true, [](const Scene&, ContactContribution&) {},
       at(K::kRoleMismatch, B::kTableBodyB)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    ContactContribution bad = s.contact(s.a, s.b);
    c.spoil(s, bad);
    const ContactContribution good =
        c.against_static ? s.contact(s.a, s.ground) : s.contact(s.a, s.b);
    const std::vector<ContactContribution> list{good, bad};
    auto r = c.against_static ? append_static_contributions(s.frame, s.phase, list, s.plan)
                              : append_pair_contributions(s.frame, s.phase, list, s.plan);
    ASSERT_FALSE(r);
    if (c.expected.kind == K::kBody && c.expected.source == bodies::RigidBodyPoolError{}) {
      EXPECT_EQ(r.error().kind, K::kBody);
      EXPECT_EQ(r.error().source.kind, bodies::RigidBodyPoolErrorKind::kSlotOutOfRange);
    } else {
      EXPECT_EQ(r.error(), c.expected) << r.error().message();
    }
    EXPECT_TRUE(s.frame.contacts.empty());
  }
}

TEST(ContactFrameAppend, ChecksTheDestinationAgainstThePhase) {
  struct Case {
    const char* name;
    void (*spoil)(Scene&);
    K kind;
  };
  const Case cases[] = {
      {"manager", [](Scene& s) { s.phase.manager += 1; }, K::kDestinationManagerMismatch},
      {"pool", [](Scene& s) { s.frame.body_pool += 1; }, K::kDestinationBodyPoolMismatch},
      {"no plan pool", [](Scene& s) { s.plan.pool = nullptr; }, K::kDestinationBodyPoolMismatch},
      {"frame", [](Scene& s) { s.frame.frame += 1; }, K::kDestinationFrameMismatch},
      {"plan frame", [](Scene& s) { s.plan.frame += 1; }, K::kDestinationFrameMismatch},
      {"phase", [](Scene& s) { s.plan.phase += 1; }, K::kDestinationPhaseMismatch},
      {"static body", [](Scene& s) { s.frame.static_body = s.a; },
       K::kDestinationStaticBodyMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    c.spoil(s);
    const std::vector<ContactContribution> list{s.contact(s.a, s.b)};
    auto r = append_pair_contributions(s.frame, s.phase, list, s.plan);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
  }
}

TEST(ContactFrameAppend, RefusesAListBeyondTheMaximum) {
  Scene s(2);
  const std::vector<ContactContribution> one{s.contact(s.a, s.b)};
  const std::vector<ContactContribution> two{s.contact(s.a, s.b), s.contact(s.b, s.a)};
  ASSERT_TRUE(append_pair_contributions(s.frame, s.phase, one, s.plan));
  auto r = append_pair_contributions(s.frame, s.phase, two, s.plan);
  ASSERT_FALSE(r);
  ContactAppendError expected = append_error(K::kCapacityExceeded);
  expected.current = 1;
  expected.incoming = 2;
  expected.maximum = 2;
  EXPECT_EQ(r.error(), expected);
  EXPECT_EQ(s.frame.contacts.size(), 1u);
  EXPECT_TRUE(append_pair_contributions(s.frame, s.phase, one, s.plan));
}

}  // namespace
}  // namespace tarvo2::core::physics::solver::contacts
