#pragma once

// Test output of collision errors in their text form (tests only).

#include <ostream>

#include "lib/tarvo2-formats/src/collision/collision_object_error.hpp"

namespace tarvo2::formats::collision {

inline void PrintTo(const CollisionObjectError& error, std::ostream* os) {
  *os << error.debug_form();
}

}  // namespace tarvo2::formats::collision
