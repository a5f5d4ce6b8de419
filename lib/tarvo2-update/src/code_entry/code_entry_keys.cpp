#include "lib/tarvo2-update/src/code_entry/code_entry_keys.hpp"

namespace tarvo2::update::code_entry {

std::string_view valid_code_text_key(AcceptedCode code) {
  switch (code) {
    case AcceptedCode::kGrobek:
      return "ID_VALID_CODE_CHEAT_GROBEK";
    case AcceptedCode::kStereoscopy:
      return "ID_VALID_CODE_CHEAT_STEREOSCOPY";
    case AcceptedCode::kStreetSweeper:
      return "ID_VALID_CODE_CHEAT_STREETSWEEPER";
  }
  return "ID_VALID_CODE_CHEAT_GROBEK";
}

}  // namespace tarvo2::update::code_entry
