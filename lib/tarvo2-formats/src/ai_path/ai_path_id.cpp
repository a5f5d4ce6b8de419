#include "lib/tarvo2-formats/src/ai_path/ai_path_id.hpp"

#include <string>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::formats::ai_path {

std::uint32_t ai_path_id_word(const AiPathId& id, std::size_t byte_offset) {
  if (byte_offset > 12 || byte_offset % 4 != 0) {
    base::panic("AI path identifier word at byte " + std::to_string(byte_offset));
  }
  return base::load_u32_be(id, byte_offset);
}

}  // namespace tarvo2::formats::ai_path