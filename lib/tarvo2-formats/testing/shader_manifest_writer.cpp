#include "lib/tarvo2-formats/testing/shader_manifest_writer.hpp"

#include <fmt/format.h>

namespace tarvo2::formats::testing {

namespace {

void programs(std::string& out, const char* section, const std::vector<shader::ManifestProgram>& list) {
  out += fmt::format("  <{}>\n", section);
  for (const auto& p : list) {
    out += fmt::format("    <Program id=\"{}\" size=\"{}\" name=\"{}\"/>\n", p.id, p.size, p.name);
  }
  out += fmt::format("  </{}>\n", section);
}

}  // namespace

std::string write_shader_manifest(const shader::ShaderManifest& manifest) {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  out += fmt::format("<File version=\"{}\">\n", manifest.version);
  out += fmt::format("  <Header vbCount=\"{}\" pbCount=\"{}\" tecCount=\"{}\"/>\n",
                     manifest.vertex_programs.size(), manifest.pixel_programs.size(),
                     manifest.techniques.size());
  programs(out, "VertexProgram", manifest.vertex_programs);
  programs(out, "PixelProgram", manifest.pixel_programs);
  for (const auto& technique : manifest.techniques) {
    out += fmt::format("  <Technique name=\"{}\">\n", technique.name);
    for (const auto& pass : technique.passes) {
      out += fmt::format("    <Pass id=\"{}\">\n", pass.id);
      out += fmt::format("      <VertexShader index=\"{}\"/>\n", pass.vertex_shader);
      out += fmt::format("      <PixelShader index=\"{}\"/>\n", pass.pixel_shader);
      for (const auto& state : pass.states) {
        out += fmt::format("      <State name=\"{}\" value=\"{}\"/>\n", state.name, state.value);
      }
      for (const auto& sampler : pass.samplers) {
        out += fmt::format("      <Sampler name=\"{}\">\n", sampler.name);
        for (const auto& state : sampler.states) {
          out += fmt::format("        <SamplerState name=\"{}\" value=\"{}\"/>\n", state.name, state.value);
        }
        out += "      </Sampler>\n";
      }
      out += "    </Pass>\n";
    }
    out += "  </Technique>\n";
  }
  out += "</File>\n";
  return out;
}

}  // namespace tarvo2::formats::testing
