#pragma once

// Writes shader manifests for tests from a ShaderManifest record, in the
// layout the game's manifests use: a declaration, the File element, the
// Header with the three counts, the program sections, then the techniques.
// Texts are written as given (no escaping).

#include <string>

#include "lib/tarvo2-formats/src/shader/shader_manifest.hpp"

namespace tarvo2::formats::testing {

std::string write_shader_manifest(const shader::ShaderManifest& manifest);

}  // namespace tarvo2::formats::testing
