#pragma once

// Shader manifests: the small XML file beside each compiled shader effect
// that lists its vertex and pixel programs and its techniques, each a list
// of passes naming one program of each kind, render states and samplers.
// The data checks read every manifest of the game's archives. The reader
// holds its own minimal tag tokenizer: the dialect it accepts is exactly the
// manifests' (attributes in double quotes, verbatim, no entity decoding).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::formats::shader {

struct ManifestProgram {
  std::uint32_t id = 0;
  std::uint32_t size = 0;
  std::string name;
  bool operator==(const ManifestProgram&) const = default;
};

struct ManifestState {
  std::string name;
  std::string value;
  bool operator==(const ManifestState&) const = default;
};

struct ManifestSampler {
  std::string name;
  std::vector<ManifestState> states;
  bool operator==(const ManifestSampler&) const = default;
};

struct ManifestPass {
  std::uint32_t id = 0;
  std::uint32_t vertex_shader = 0;  // index of its vertex program
  std::uint32_t pixel_shader = 0;
  std::vector<ManifestState> states;
  std::vector<ManifestSampler> samplers;
  bool operator==(const ManifestPass&) const = default;
};

struct ManifestTechnique {
  std::string name;
  std::vector<ManifestPass> passes;  // in the order of their closing tags
  bool operator==(const ManifestTechnique&) const = default;
};

struct ShaderManifest {
  std::string version;  // as written
  std::vector<ManifestProgram> vertex_programs;
  std::vector<ManifestProgram> pixel_programs;
  std::vector<ManifestTechnique> techniques;  // in the order of their closing tags
  bool operator==(const ShaderManifest&) const = default;
};

struct ShaderManifestError {
  struct InvalidUtf8 {
    bool operator==(const InvalidUtf8&) const = default;
  };
  struct MalformedTag {
    bool operator==(const MalformedTag&) const = default;
  };
  struct MissingAttribute {
    std::string tag;
    std::string_view attribute;
    bool operator==(const MissingAttribute&) const = default;
  };
  struct InvalidInteger {
    std::string tag;
    std::string_view attribute;
    bool operator==(const InvalidInteger&) const = default;
  };
  // An element this reader does not know, or a closing tag of an element
  // written self-closing.
  struct UnexpectedTag {
    std::string tag;
    bool operator==(const UnexpectedTag&) const = default;
  };
  // An element outside the element it belongs in.
  struct UnexpectedNesting {
    std::string tag;
    bool operator==(const UnexpectedNesting&) const = default;
  };
  struct MissingShaderReference {
    std::uint32_t pass;
    std::string_view stage;  // "vertex" or "pixel"
    bool operator==(const MissingShaderReference&) const = default;
  };
  struct DeclaredCountMismatch {
    std::string_view category;  // "vertex programs", "pixel programs", "techniques"
    std::uint32_t declared;
    std::uint64_t actual;
    bool operator==(const DeclaredCountMismatch&) const = default;
  };
  struct UnclosedElement {
    std::string_view tag;  // "Sampler", "Pass" or "Technique"
    bool operator==(const UnclosedElement&) const = default;
  };

  using Variant = std::variant<InvalidUtf8, MalformedTag, MissingAttribute, InvalidInteger,
                               UnexpectedTag, UnexpectedNesting, MissingShaderReference,
                               DeclaredCountMismatch, UnclosedElement>;
  Variant value;

  // "MissingAttribute { tag: \"File\", attribute: \"Header\" }"
  std::string debug_form() const;
  // "invalid shader manifest: " followed by the debug form.
  std::string message() const;
  bool operator==(const ShaderManifestError&) const = default;
};

base::Result<ShaderManifest, ShaderManifestError> parse_shader_manifest(
    std::span<const std::uint8_t> bytes);

}  // namespace tarvo2::formats::shader
