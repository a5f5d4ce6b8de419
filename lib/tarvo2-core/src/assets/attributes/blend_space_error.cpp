#include "lib/tarvo2-core/src/assets/attributes/blend_space_error.hpp"

#include <fmt/format.h>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::assets::attributes {

namespace {

template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string BlendSpaceError::message() const {
  // Follow shared errors without recursion: a long chain costs no stack.
  const BlendSpaceError* error = this;
  while (const auto* shared = std::get_if<blend_space::Shared>(&error->value_)) {
    if (!shared->error) base::panic("shared blend-space error holds nothing");
    error = shared->error.get();
  }
  using namespace blend_space;
  return std::visit(Overloaded{
                        [](const Evaluation& e) { return "BlendSpace: " + e.debug_form; },
                        [](const Requires& e) { return "BlendSpace requires " + e.text; },
                        [](const AnimationTree& e) -> std::string {
                          switch (e.kind) {
                            case AnimationTree::Kind::kRecordFamilyNotImplemented:
                              return fmt::format(
                                  "animation tree record family is not implemented: {}", e.family);
                            case AnimationTree::Kind::kRequires:
                              return "BlendSpace requires " + e.text;
                            case AnimationTree::Kind::kOther:
                              break;
                          }
                          return "animation tree: " + e.text;
                        },
                        [](const Cvar& e) { return "BlendSpace cvar: " + e.debug_form; },
                        [](const Numeric& e) -> std::string {
                          switch (e.form) {
                            case Numeric::Form::kValue:
                              return "BlendSpace numeric: " + e.debug_form;
                            case Numeric::Form::kHostNumber:
                              return "BlendSpace host numeric: " + e.debug_form;
                            case Numeric::Form::kCvar:
                              break;
                          }
                          return "BlendSpace cvar: " + e.debug_form;
                        },
                        [](const Generic2D& e) { return "BlendSpace generic 2D: " + e.debug_form; },
                        [](const Scheduler& e) { return "BlendSpace scheduler: " + e.debug_form; },
                        [](const Shared&) -> std::string { return {}; },  // followed above
                    },
                    error->value_);
}

}  // namespace tarvo2::core::assets::attributes
