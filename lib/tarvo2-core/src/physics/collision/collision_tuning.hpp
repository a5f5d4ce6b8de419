#pragma once

// How collision code reads tuning variables. The registry belongs to the
// actor layer above collision, so collision sees it through this table and
// reads each variable by number every time it is used, never caching.

#include <cstdint>
#include <string>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::core::physics::collision {

// A failed read: the variable's number and the registry's own failure text
// (a poisoned lock, an unlinked variable, the wrong kind).
struct TuningReadError {
  uint16_t number;
  std::string text;
  std::string message() const { return text; }
};

class TuningReader {
 public:
  virtual ~TuningReader() = default;
  virtual base::Result<float, TuningReadError> read_float(uint16_t number) const = 0;
  virtual base::Result<bool, TuningReadError> read_bool(uint16_t number) const = 0;
};

}  // namespace tarvo2::core::physics::collision
