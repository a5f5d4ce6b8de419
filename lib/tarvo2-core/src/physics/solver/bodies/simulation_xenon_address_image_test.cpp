#include "lib/tarvo2-core/src/physics/solver/bodies/simulation_xenon_address_image.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "lib/tarvo2-core/src/physics/solver/bodies/xenon_body_record.hpp"

namespace tarvo2::core::physics::solver::bodies {
namespace {

using Handle = SimulationRigidBodyObservation;
using ImageKind = XenonImageError::Kind;
using RecordKind = XenonBodyRecordError::Kind;

const math::Matrix4 kAt123{{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}}};
constexpr uint64_t kOwner = 77;

XenonAddressLayout world_layout(uint32_t bodies = 860) {
  return xenon_address_layout(kWorldXenonBase, bodies, 360, 540).value();
}

std::shared_ptr<const XenonArenaBinding> binding() {
  auto b = std::make_shared<XenonArenaBinding>();
  b->owner = kOwner;
  b->resources[1] = {XenonArenaResource::kBound, 0x20000000, 0x20000100};
  b->resources[2] = {XenonArenaResource::kUnavailable, 0x30000000, 0x30001000};
  return b;
}

std::shared_ptr<const SimulationInertia> inertia() {
  return std::make_shared<const SimulationInertia>(SimulationInertia{{1, 1, 1}, 1, 0, 0, 0, 0, 0});
}

RigidBodyPool pool_of(uint64_t capacity) {
  auto pool = new_rigid_body_pool(capacity);
  if (!pool) throw std::runtime_error(pool.error().message());
  return std::move(pool).value();
}

TEST(XenonAddressLayout, WorldLayout) {
  const XenonAddressLayout l = world_layout();
  EXPECT_EQ(l.lanes, 0x10000380u);
  EXPECT_EQ(l.anchors, 0x1000DA80u);
  EXPECT_EQ(l.bodies, 0x1000DD40u);
  EXPECT_EQ(l.joints, 0x10032C80u);
  EXPECT_EQ(l.drives, 0x100359C0u);
  EXPECT_EQ(l.end, 0x10039D80u);
  EXPECT_EQ(xenon_link_address(l, RigidBodyLink::slot(1)).value(), 0x1000DD40u + 176);
  EXPECT_EQ(xenon_link_address(l, RigidBodyLink::anchor(2)).value(), 0x1000DA80u + 352);
  EXPECT_EQ(xenon_link_address(l, RigidBodyLink::slot(860)).error().message(),
            "rigid-body slot 860 is outside Xenon Simulation capacity 860");
}

TEST(XenonAddressLayout, Failures) {
  const std::vector<
      std::pair<base::Result<XenonAddressLayout, XenonAddressLayoutError>, const char*>>
      rows{
          {xenon_address_layout(0, 1, 1, 1), "Xenon Simulation base address is null"},
          {xenon_address_layout(0x10000040, 1, 1, 1),
           "Xenon Simulation base 0x10000040 is not aligned to 0x80"},
          {xenon_address_layout(0xFFFFFF00, 1, 1, 1),
           "Xenon Simulation address overflow at SolverDeltaRowBase"},
          {xenon_address_layout(0x80, 1u << 26, 1, 1),
           "Xenon Simulation address overflow at SolverDeltaRowExtent"},
          {xenon_address_layout(0x80, 1, 1u << 27, 1),
           "Xenon Simulation address overflow at JointExtent"},
          {xenon_address_layout(0x80, 1, 1, 0xFFFFFFFF),
           "Xenon Simulation address overflow at DriveAllocationCount"},
          {xenon_address_layout(0xF0000000, 1, 1u << 26, 1),
           "Xenon Simulation address overflow at DriveBase"},
      };
  for (const auto& [result, text] : rows) {
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error().message(), text);
  }
}

TEST(InertiaSource, Resolution) {
  const auto b = binding();
  auto ok = resolve_inertia_source(*b, {kOwner, 1, 0x40});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->address, 0x20000040u);
  EXPECT_TRUE(resolve_inertia_source(*b, {kOwner, 1, 0xD0}));  // ends exactly at the end

  const std::vector<std::pair<InertiaSource, const char*>> rows{
      {{kOwner + 1, 1, 0}, "Part Inertia source belongs to another arena owner"},
      {{kOwner, 2, 0}, "Part Inertia selects unavailable Xenon arena resource 2"},
      {{kOwner, 0, 0}, "Part Inertia selects unavailable Xenon arena resource 0"},
      {{kOwner, 5, 0}, "Part Inertia selects unavailable Xenon arena resource 5"},
      {{kOwner, 1, 0xE0}, "Part Inertia at resource 1 offset 0xe0 exceeds the Xenon allocation"},
      {{kOwner, 1, 0xFFFFFFF0}, "Part Inertia Xenon address span overflows"},
      {{kOwner, 1, 0x08}, "Part Inertia Xenon address 0x20000008 is not aligned to 0x10"},
  };
  for (const auto& [source, text] : rows) {
    auto failed = resolve_inertia_source(*b, source);
    ASSERT_FALSE(failed) << text;
    EXPECT_EQ(failed.error().message(), text);
  }
}

struct Image {
  RigidBodyPool pool;
  XenonAddressImage image;
};

Image image_of(uint64_t capacity) {
  RigidBodyPool pool = pool_of(capacity);
  auto image = new_xenon_address_image(binding(), pool);
  return {std::move(pool), std::move(image).value()};
}

Handle insert(Image& w, std::optional<InertiaSource> source, uint32_t kind) {
  auto h = insert_xenon_image_body(w.image, w.pool, kAt123, source, inertia(), kind);
  if (!h || !*h) throw std::runtime_error(h ? "full" : h.error().message());
  return **h;
}

TEST(XenonAddressImage, OutcomesFollowTheInertiaSource) {
  Image w = image_of(4);
  const Handle retained = insert(w, InertiaSource{kOwner, 1, 0x40}, 4);
  const Handle plain = insert(w, std::nullopt, 4);
  const Handle fixed = insert(w, InertiaSource{kOwner, 1, 0x40}, kInsertStatic);

  auto r = xenon_image_body(w.image, w.pool, retained);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, OccurrenceOutcomeKind::kRetained);
  EXPECT_EQ(r->retained->address, 0x20000040u);
  EXPECT_TRUE(r->links.has_inertia);
  EXPECT_EQ(xenon_image_body(w.image, w.pool, plain)->kind, OccurrenceOutcomeKind::kPlain);
  auto s = xenon_image_body(w.image, w.pool, fixed);
  EXPECT_EQ(s->kind, OccurrenceOutcomeKind::kStatic);
  EXPECT_FALSE(s->links.has_inertia);

  // A bad source changes nothing.
  auto bad =
      insert_xenon_image_body(w.image, w.pool, kAt123, InertiaSource{kOwner, 2, 0}, inertia(), 4);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ImageKind::kBinding);
  EXPECT_EQ(w.pool.counts[kFreeList], 1u);

  // Removed through the image: record emptied, slot reusable through it.
  ASSERT_TRUE(remove_xenon_image_body(w.image, w.pool, plain));
  EXPECT_FALSE(w.image.outcomes[plain.id]);
  EXPECT_EQ(xenon_image_body(w.image, w.pool, plain).error().pool.kind,
            RigidBodyPoolErrorKind::kBodyIsFree);

  // Removed behind the image's back: the record stays and blocks the slot.
  ASSERT_TRUE(remove_rigid_body(w.pool, retained));
  insert(w, std::nullopt, 4);  // takes slot 3, the Free head
  insert(w, std::nullopt, 4);  // takes the slot freed through the image
  auto occupied = insert_xenon_image_body(w.image, w.pool, kAt123, std::nullopt, inertia(), 4);
  ASSERT_FALSE(occupied);
  EXPECT_EQ(occupied.error(),
            (XenonImageError{ImageKind::kOccupiedSlot, 0, retained.id, {}, {}, false, false}));

  RigidBodyPool other = pool_of(1);
  EXPECT_EQ(
      insert_xenon_image_body(w.image, other, kAt123, std::nullopt, inertia(), 4).error().kind,
      ImageKind::kForeignBodyPool);
}

TEST(XenonBodyRecord, Rows) {
  Image w = image_of(860);
  const XenonAddressLayout layout = world_layout();
  const BoundXenonAddressLayout bound{layout, w.pool.authority};
  const Handle first = insert(w, InertiaSource{kOwner, 1, 0x40}, 4);
  for (uint32_t i = 1; i < 859; ++i) insert(w, std::nullopt, kInsertStatic);
  const Handle last = insert(w, std::nullopt, kInsertStatic);
  w.pool.slots[last.id].console_word = 0xABCD;

  auto a = read_xenon_body_record(kOwner, w.pool, w.image, bound, first);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->rows[0].word, 0x10000080u);
  EXPECT_EQ(a->rows[1].word, 0x20000040u);
  EXPECT_EQ(a->rows[3].word, layout.lanes);
  EXPECT_EQ(a->rows[0].y, 1.0f);
  EXPECT_EQ(a->rows[1].x, -1.0f);
  EXPECT_EQ(a->rows[3].z, 3.0f);
  auto b = read_xenon_body_record(kOwner, w.pool, w.image, bound, last);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->rows[1].word, 0u);
  EXPECT_EQ(b->rows[2].word, 0xABCDu);
  EXPECT_EQ(b->rows[3].word, layout.lanes + 54976);

  const auto kind = [&](uint64_t owner, const BoundXenonAddressLayout& l, const Handle& h) {
    auto r = read_xenon_body_record(owner, w.pool, w.image, l, h);
    return r ? RecordKind{255} : r.error().kind;
  };
  EXPECT_EQ(kind(kOwner, {layout, w.pool.authority + 1}, first), RecordKind::kForeignImageBodyPool);
  EXPECT_EQ(kind(kOwner + 1, bound, first), RecordKind::kForeignArenaOwner);
  Handle stale = first;
  stale.occurrence += 1000;
  EXPECT_EQ(kind(kOwner, bound, stale), RecordKind::kPool);

  // A layout smaller than the pool.
  const BoundXenonAddressLayout small{world_layout(100), w.pool.authority};
  auto outside = read_xenon_body_record(kOwner, w.pool, w.image, small, last);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message(),
            "Simulation address lookup failed: rigid-body slot 859 is outside Xenon Simulation "
            "capacity 100");

  Image other = image_of(1);
  auto foreign = read_xenon_body_record(kOwner, w.pool, other.image, bound, first);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().message(), "Inertia outcomes belong to another body pool");
}

}  // namespace
}  // namespace tarvo2::core::physics::solver::bodies
