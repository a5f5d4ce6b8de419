#include "lib/tarvo2-core/src/assets/attributes/blend_space_error.hpp"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace tarvo2::core::assets::attributes {
namespace {

using namespace blend_space;

TEST(BlendSpaceError, DisplaysEachFailureWithItsPrefix) {
  const struct {
    BlendSpaceError::Variant value;
    const char* text;
  } cases[] = {
      {Evaluation{"MissingEntry"}, "BlendSpace: MissingEntry"},
      {Requires{"two clips"}, "BlendSpace requires two clips"},
      {AnimationTree{AnimationTree::Kind::kRecordFamilyNotImplemented, 7, ""},
       "animation tree record family is not implemented: 7"},
      {AnimationTree{AnimationTree::Kind::kRequires, 0, "a parameter"},
       "BlendSpace requires a parameter"},
      {AnimationTree{AnimationTree::Kind::kOther, 0, "ZeroLength"}, "animation tree: ZeroLength"},
      {Cvar{"WrongType"}, "BlendSpace cvar: WrongType"},
      {Numeric{Numeric::Form::kValue, "VolumeBounds"}, "BlendSpace numeric: VolumeBounds"},
      {Numeric{Numeric::Form::kHostNumber, "NonpositiveLe { bits: 3 }"},
       "BlendSpace host numeric: NonpositiveLe { bits: 3 }"},
      {Numeric{Numeric::Form::kCvar, "Unlinked"}, "BlendSpace cvar: Unlinked"},
      {Generic2D{"CoefficientSum"}, "BlendSpace generic 2D: CoefficientSum"},
      {Scheduler{"WorkerPanicked"}, "BlendSpace scheduler: WorkerPanicked"},
  };
  for (const auto& c : cases) EXPECT_EQ(BlendSpaceError(c.value).message(), c.text);
}

TEST(BlendSpaceError, SharedLayersShowTheInnermostText) {
  auto inner = std::make_shared<const BlendSpaceError>(Cvar{"IniFieldTooLong"});
  auto middle = std::make_shared<const BlendSpaceError>(Shared{inner});
  const BlendSpaceError outer(Shared{middle});
  EXPECT_EQ(outer.message(), "BlendSpace cvar: IniFieldTooLong");
}

}  // namespace
}  // namespace tarvo2::core::assets::attributes
