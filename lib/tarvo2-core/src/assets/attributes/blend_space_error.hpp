#pragma once

// The failure of evaluating a blend space, as the code that depends on a
// blend space (board physics, character presentation) puts it into its own
// messages. The failures it gathers belong to other areas (the animation
// tree, tuning variables, the job scheduler); they arrive here already in
// their debug form ("WrongType", "VolumeBounds { .. }"), which those areas
// render.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace tarvo2::core::assets::attributes {

class BlendSpaceError;

namespace blend_space {

struct Evaluation {
  std::string debug_form;
};
struct Requires {
  std::string text;
};
struct AnimationTree {
  enum class Kind : std::uint8_t {
    kRecordFamilyNotImplemented,  // family
    kRequires,                    // text: the requirement
    kOther,                       // text: the tree failure's debug form
  };
  Kind kind = Kind::kOther;
  std::uint32_t family = 0;
  std::string text;
};
struct Cvar {
  std::string debug_form;
};
struct Numeric {
  enum class Form : std::uint8_t { kValue, kHostNumber, kCvar };
  Form form = Form::kValue;
  std::string debug_form;
};
struct Generic2D {
  std::string debug_form;
};
struct Scheduler {
  std::string debug_form;
};
struct Shared {
  std::shared_ptr<const BlendSpaceError> error;
};

}  // namespace blend_space

class BlendSpaceError {
 public:
  using Variant = std::variant<blend_space::Evaluation, blend_space::Requires,
                               blend_space::AnimationTree, blend_space::Cvar, blend_space::Numeric,
                               blend_space::Generic2D, blend_space::Scheduler, blend_space::Shared>;

  explicit BlendSpaceError(Variant value) : value_(std::move(value)) {}
  const Variant& value() const { return value_; }

  // The display text; shared errors show the text of the error they hold.
  std::string message() const;

 private:
  Variant value_;
};

}  // namespace tarvo2::core::assets::attributes
