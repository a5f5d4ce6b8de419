#pragma once

// Test output of Orvanth errors in their text form (tests only).

#include <ostream>

#include "lib/tarvo2-formats/src/orvanth/orvanth_records.hpp"

namespace tarvo2::formats::orvanth {

inline void PrintTo(const processed::ProcessedDataError& error, std::ostream* os) {
  *os << orvanth::orvanth_error_message(error);
}

}  // namespace tarvo2::formats::orvanth