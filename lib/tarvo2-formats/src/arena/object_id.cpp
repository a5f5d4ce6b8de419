#include "lib/tarvo2-formats/src/arena/object_id.hpp"

namespace tarvo2::formats::arena {

std::string debug(ObjectId id) {
  return "ObjectId(" + std::to_string(id.raw) + ")";
}

}  // namespace tarvo2::formats::arena