#pragma once

// The name of the graphics adapter the renderer chose, recorded once so that
// crash reports and error dialogs can say which GPU the program ran on.

#include <string>

namespace tarvo2::platform {

// Stores the name unless one is stored already; true when it was stored.
bool record_gpu_adapter_name(std::string name);

// The recorded name, or null while no adapter has been chosen.
const std::string* gpu_adapter_name();

}  // namespace tarvo2::platform
