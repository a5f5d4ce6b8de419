#pragma once

// One island's serial plan of a constraint kind, as the island iterations
// call it. Each kind (contacts, joints, drives) binds its prepared plan, the
// frame plan and the pool's solver velocity records behind this pair of
// calls, so the iterations run every kind without knowing any of them.

#include <cstdint>

namespace tarvo2::core::physics::solver::bodies {

// `check` (may be null) runs for every scheduled island before any plan of
// any kind runs and must stop the program on a plan that cannot run, so that
// a failure never leaves an island half solved; `run` makes one pass.
struct IslandSerialPlan {
  void* context = nullptr;
  void (*check)(void* context, uint32_t island) = nullptr;
  void (*run)(void* context, uint32_t island) = nullptr;
};

// The hook of a binding that names a kind's prepared plan, the frame plan and
// the pool's records: `check(plan, island, frame)` and
// `run(plan, island, frame, records)` are that kind's serial-plan calls.
template <auto Check, auto Run, typename Binding>
IslandSerialPlan serial_plan_hook(Binding& binding) {
  return {&binding,
          [](void* context, uint32_t island) {
            const auto* b = static_cast<const Binding*>(context);
            Check(*b->plan, island, *b->frame);
          },
          [](void* context, uint32_t island) {
            auto* b = static_cast<Binding*>(context);
            Run(*b->plan, island, *b->frame, b->records);
          }};
}

}  // namespace tarvo2::core::physics::solver::bodies
