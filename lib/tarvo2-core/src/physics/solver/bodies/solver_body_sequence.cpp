#include "lib/tarvo2-core/src/physics/solver/bodies/solver_body_sequence.hpp"

#include <fmt/format.h>

namespace tarvo2::core::physics::solver::bodies {

std::string BodySequenceError::message() const {
  switch (kind) {
    case Kind::kBody:
      return fmt::format("body sequence entry {} has an invalid body {}: {}", ordinal,
                         endpoint == 0 ? "A" : "B", source.message());
    case Kind::kAllocationFailed:
      return fmt::format("could not allocate {} body sequence entries", entry_count);
    case Kind::kPool:
      return fmt::format("body sequence pool check failed: {}", source.message());
    case Kind::kItemOutOfRange:
      return fmt::format("body sequence entry {} names row {} of {}", ordinal, item_index,
                         item_count);
    case Kind::kSequenceEndedEarly:
      return fmt::format("body sequence ended after {} of {} entries", actual, expected);
    case Kind::kSequenceHasTrailingEntry:
      return fmt::format("body sequence has an entry beyond its {} entries", expected);
  }
  return "body sequence error";
}

}  // namespace tarvo2::core::physics::solver::bodies
