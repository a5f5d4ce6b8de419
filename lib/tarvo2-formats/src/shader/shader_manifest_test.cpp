#include "lib/tarvo2-formats/src/shader/shader_manifest.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/shader_manifest_writer.hpp"

namespace tarvo2::formats::shader {
namespace {

using testing::write_shader_manifest;
using E = ShaderManifestError;

base::Result<ShaderManifest, ShaderManifestError> parse(std::string_view text) {
  return parse_shader_manifest({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

ShaderManifest sample() {
  ShaderManifest m;
  m.version = "1.2";
  m.vertex_programs = {{0, 512, "vsSkin"}, {1, 256, "vsStatic"}};
  m.pixel_programs = {{0, 300, "psLit"}};
  ManifestPass first{0, 1, 0, {{"ZEnable", "TRUE"}, {"AlphaRef", "&amp;128"}}, {}};
  first.samplers = {{"diffuse", {{"MinFilter", "LINEAR"}, {"AddressU", "WRAP"}}}, {"normal", {}}};
  ManifestPass second{1, 0, 0, {}, {}};
  m.techniques = {{"Lit", {first, second}}, {"Empty", {}}};
  return m;
}

TEST(ShaderManifest, ReadsProgramsTechniquesPassesStatesAndSamplers) {
  const ShaderManifest manifest = sample();
  auto parsed = parse(write_shader_manifest(manifest));
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ(*parsed, manifest);
  // Entity references are kept as written.
  EXPECT_EQ(parsed->techniques[0].passes[0].states[1].value, "&amp;128");
}

constexpr std::string_view kHeader = R"(<File version="1"><Header vbCount="0" pbCount="0" tecCount="1"/>)";

std::string with_header(std::string_view body) { return std::string(kHeader) + std::string(body) + "</File>"; }

TEST(ShaderManifest, AcceptsItsDialectOfTags) {
  // Programs open-and-closed or self-closing, comments holding ">", odd
  // spacing inside tags, a "+" on a count, a repeated attribute.
  auto parsed = parse(
      "<!-- a > b --> text <File  version = \"7\" >\n"
      "< Header vbCount=\"+2\" pbCount=\"0\" tecCount=\"0\" / >"
      "<VertexProgram><Program id=\"4\" id=\"5\" size=\"1\" name=\"a\"></Program>"
      "<Program\tid=\"6\" size=\"2\" name=\"b\"/></VertexProgram></File>");
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ(parsed->version, "7");
  ASSERT_EQ(parsed->vertex_programs.size(), 2u);
  EXPECT_EQ(parsed->vertex_programs[0].id, 4u);
  EXPECT_EQ(parsed->vertex_programs[1], (ManifestProgram{6, 2, "b"}));
}

TEST(ShaderManifest, ReportsTheFirstFault) {
  const std::string pass = R"(<Technique name="t"><Pass id="3">)";
  struct Case {
    std::string text;
    ShaderManifestError expected;
  };
  const Case cases[] = {
      {"<File version=\"\xC3\x28\"/>", {E::InvalidUtf8{}}},
      {"<File version=\"1\"", {E::MalformedTag{}}},
      {"<  >", {E::MalformedTag{}}},
      {"</ >", {E::MalformedTag{}}},
      {"< />", {E::MalformedTag{}}},
      {"<File version=1/>", {E::MalformedTag{}}},
      {"<File version/>", {E::MalformedTag{}}},
      {"<File =\"1\"/>", {E::MalformedTag{}}},
      {"<File version=\"1/>", {E::MalformedTag{}}},
      {"<File version='1'/>", {E::MalformedTag{}}},
      // Tokenizing covers the whole document before elements are judged.
      {"<Foo/><File version=\"1\"", {E::MalformedTag{}}},
      {"<Foo/>", {E::UnexpectedTag{"Foo"}}},
      {"<file version=\"1\"/>", {E::UnexpectedTag{"file"}}},
      {"", {E::MissingAttribute{"File", "Header"}}},
      {R"(<Header vbCount="0" pbCount="0" tecCount="0"/>)", {E::MissingAttribute{"File", "version"}}},
      {"<File/>", {E::MissingAttribute{"File", "version"}}},
      {R"(<Header vbCount="0" tecCount="0"/>)", {E::MissingAttribute{"Header", "pbCount"}}},
      {R"(<Header vbCount="-0" pbCount="0" tecCount="0"/>)", {E::InvalidInteger{"Header", "vbCount"}}},
      {R"(<Header vbCount="" pbCount="0" tecCount="0"/>)", {E::InvalidInteger{"Header", "vbCount"}}},
      {R"(<Header vbCount=" 1" pbCount="0" tecCount="0"/>)", {E::InvalidInteger{"Header", "vbCount"}}},
      {R"(<Header vbCount="0" pbCount="4294967296" tecCount="0"/>)", {E::InvalidInteger{"Header", "pbCount"}}},
      {R"(<Header vbCount="1" pbCount="0" tecCount="0"/>)",
       {E::DeclaredCountMismatch{"vertex programs", 1, 0}}},
      {R"(<Header vbCount="0" pbCount="0" tecCount="2"/>)", {E::DeclaredCountMismatch{"techniques", 2, 0}}},
      {R"(<Program id="1" size="1" name="a"/>)", {E::UnexpectedNesting{"Program"}}},
      {R"(<Program id="x" size="1" name="a"/>)", {E::InvalidInteger{"Program", "id"}}},
      {R"(<VertexShader index="0"/>)", {E::UnexpectedNesting{"VertexShader"}}},
      {R"(<State/>)", {E::UnexpectedNesting{"State"}}},
      {R"(<SamplerState/>)", {E::UnexpectedNesting{"SamplerState"}}},
      {R"(</Technique>)", {E::UnexpectedNesting{"Technique"}}},
      {R"(</Pass>)", {E::UnexpectedNesting{"Pass"}}},
      {R"(<Sampler name="s"></Sampler>)", {E::UnexpectedNesting{"Sampler"}}},
      {pass + R"(<PixelShader index="0"/></Pass>)", {E::MissingShaderReference{3, "vertex"}}},
      {pass + R"(<VertexShader index="0"/></Pass>)", {E::MissingShaderReference{3, "pixel"}}},
      {R"(<Pass id="1"><VertexShader index="0"/><PixelShader index="0"/></Pass>)", {E::UnexpectedNesting{"Pass"}}},
      {pass + R"(<State name="a" value="b"></State>)", {E::UnexpectedTag{"State"}}},
      {R"(<Header vbCount="0" pbCount="0" tecCount="0"></Header>)", {E::UnexpectedTag{"Header"}}},
      {with_header(R"(<Technique name="t"><Pass id="1"/></Technique>)"), {E::UnclosedElement{"Pass"}}},
      {with_header(pass + R"(<Sampler name="s">)"), {E::UnclosedElement{"Sampler"}}},
      {with_header(R"(<Technique name="t">)"), {E::UnclosedElement{"Technique"}}},
  };
  for (const Case& c : cases) {
    auto parsed = parse(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.expected) << c.text << "\n  got " << parsed.error().message();
  }
}

TEST(ShaderManifest, ErrorTextsShowTheVariantInDebugForm) {
  EXPECT_EQ((E{E::MissingAttribute{"File", "Header"}}).message(),
            "invalid shader manifest: MissingAttribute { tag: \"File\", attribute: \"Header\" }");
  EXPECT_EQ((E{E::MalformedTag{}}).message(), "invalid shader manifest: MalformedTag");
  EXPECT_EQ((E{E::UnexpectedTag{"Foo"}}).debug_form(), "UnexpectedTag(\"Foo\")");
  EXPECT_EQ((E{E::MissingShaderReference{3, "pixel"}}).debug_form(),
            "MissingShaderReference { pass: 3, stage: \"pixel\" }");
  EXPECT_EQ((E{E::DeclaredCountMismatch{"techniques", 2, 1}}).debug_form(),
            "DeclaredCountMismatch { category: \"techniques\", declared: 2, actual: 1 }");
}

}  // namespace
}  // namespace tarvo2::formats::shader
