#include "lib/tarvo2-core/src/physics/collision/reader_coordinator_errors.hpp"

#include <gtest/gtest.h>

namespace tarvo2::core::physics::collision {
namespace {

TEST(ReaderCoordinatorErrors, ReadOperationTexts) {
  EXPECT_EQ(message(ReadOperationFailure::kPoolExhausted), "async operation pool is exhausted");
  EXPECT_EQ(message(ReadOperationFailure::kBytesAlreadyTransferred),
            "completed async read bytes were already transferred");
}

TEST(ReaderCoordinatorErrors, HullCoordinatorTexts) {
  using namespace hull_error;
  struct Case {
    HullCoordinatorError error;
    const char* text;
  };
  const Case cases[] = {
      {Busy{}, "main DMO hull coordinator is busy"},
      {CallbackMismatch{0x1f, 0xfedcba9876543210u},
       "main DMO callback received 0x000000000000001f, expected 0xfedcba9876543210"},
      {StateMismatch{std::nullopt, HullState::LoadComplete},
       "main DMO hull state is None, expected LoadComplete"},
      {StateMismatch{HullState::UnloadingToc, HullState::UnloadComplete},
       "main DMO hull state is Some(UnloadingToc), expected UnloadComplete"},
      {DeregistrationIncomplete{1, 3}, "main DMO hull has 1 of 3 deregistration acknowledgements"},
      {OperationInFlight{HullOperation::TextureStreamUnloadPoll},
       "main DMO hull operation is already in flight: TextureStreamUnloadPoll"},
      {Faulted{hull_fault::ReentrantPortAccess{}},
       "main DMO hull coordinator faulted: ReentrantPortAccess"},
      {Faulted{hull_fault::DispatchPanicked{"boom \"x\""}},
       R"(main DMO hull coordinator faulted: DispatchPanicked("boom \"x\""))"},
  };
  for (const Case& c : cases) EXPECT_EQ(message(c.error), c.text);
}

TEST(ReaderCoordinatorErrors, PainterBoundaryWrapsTheInnerText) {
  EXPECT_EQ(WorldPainterLayerError{"rigid body 4 is not registered"}.message(),
            "WorldPainter layer boundary: rigid body 4 is not registered");
}

}  // namespace
}  // namespace tarvo2::core::physics::collision
