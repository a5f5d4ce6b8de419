#include "lib/tarvo2-formats/src/shader/shader_manifest.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/debug_format.hpp"
#include "lib/tarvo2-base/src/decimal.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-base/src/white_space.hpp"

namespace tarvo2::formats::shader {

using base::Err;
using base::Result;
using Error = ShaderManifestError;

namespace {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

template <class Kind>
base::ErrValue<Error> fail(Kind kind) {
  return Err(Error{Error::Variant{std::move(kind)}});
}

// ---------------------------------------------------------------------------
// Tokenizer: the document as a list of tag events.

struct Attribute {
  std::string_view key;
  std::string_view value;
};

struct TagEvent {
  std::string_view name;
  std::vector<Attribute> attributes;  // document order
  bool closing = false;
};

std::string_view trim_start(std::string_view text) {
  const std::string_view trimmed = base::trim_white_space(text);
  return trimmed.empty() ? trimmed : text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

std::string_view trim_end(std::string_view text) {
  const std::string_view trimmed = base::trim_white_space(text);
  return trimmed.empty() ? trimmed
                         : text.substr(0, static_cast<std::size_t>(trimmed.data() + trimmed.size() - text.data()));
}

// Where the first white-space code point of `text` starts (its size if none).
std::size_t first_white_space(std::string_view text) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const base::Utf8Sequence seq = base::read_utf8_sequence(bytes, at);
    if (seq.valid && base::is_unicode_white_space(seq.code_point)) return at;
    at += seq.length;
  }
  return text.size();
}

Result<void, Error> read_attributes(std::string_view text, std::vector<Attribute>& out) {
  for (text = trim_start(text); !text.empty(); text = trim_start(text)) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) return fail(Error::MalformedTag{});
    const std::string_view key = trim_end(text.substr(0, equals));
    if (key.empty()) return fail(Error::MalformedTag{});
    const std::string_view rest = trim_start(text.substr(equals + 1));
    if (rest.empty() || rest[0] != '"') return fail(Error::MalformedTag{});
    const std::size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) return fail(Error::MalformedTag{});
    out.push_back(Attribute{key, rest.substr(1, close - 1)});
    text = rest.substr(close + 1);
  }
  return base::Ok();
}

Result<std::vector<TagEvent>, Error> tokenize(std::string_view text) {
  std::vector<TagEvent> events;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = text.find('<', pos);
    if (open == std::string_view::npos) break;
    const std::size_t end = text.find('>', open + 1);
    if (end == std::string_view::npos) return fail(Error::MalformedTag{});
    pos = end + 1;
    std::string_view body = base::trim_white_space(text.substr(open + 1, end - open - 1));
    if (body.empty()) return fail(Error::MalformedTag{});
    if (body[0] == '!' || body[0] == '?') continue;  // comments, declarations
    TagEvent event;
    if (body[0] == '/') {
      event.closing = true;
      body = base::trim_white_space(body.substr(1));
      if (body.empty()) return fail(Error::MalformedTag{});
    } else if (body.back() == '/') {
      // Self-closing: only the opening event.
      body = trim_end(body.substr(0, body.size() - 1));
      if (body.empty()) return fail(Error::MalformedTag{});
    }
    const std::size_t name_end = first_white_space(body);
    event.name = body.substr(0, name_end);
    TARVO2_TRY(read_attributes(body.substr(name_end), event.attributes));
    events.push_back(std::move(event));
  }
  return events;
}

// ---------------------------------------------------------------------------
// Events to the manifest.

std::optional<std::string_view> find_attribute(const TagEvent& event, std::string_view key) {
  for (const Attribute& attribute : event.attributes) {
    if (attribute.key == key) return attribute.value;
  }
  return std::nullopt;
}

Result<std::string_view, Error> text_attribute(const TagEvent& event, std::string_view key) {
  const std::optional<std::string_view> value = find_attribute(event, key);
  if (!value) return fail(Error::MissingAttribute{std::string(event.name), key});
  return *value;
}

Result<std::uint32_t, Error> integer_attribute(const TagEvent& event, std::string_view key) {
  const std::string_view text = TARVO2_TRY(text_attribute(event, key));
  const std::optional<std::uint32_t> value = base::parse_decimal_u32(text);
  if (!value) return fail(Error::InvalidInteger{std::string(event.name), key});
  return *value;
}

Result<ManifestState, Error> state_of(const TagEvent& event) {
  ManifestState state;
  state.name = std::string(TARVO2_TRY(text_attribute(event, "name")));
  state.value = std::string(TARVO2_TRY(text_attribute(event, "value")));
  return state;
}

struct OpenPass {
  std::uint32_t id = 0;
  std::optional<std::uint32_t> vertex_shader;
  std::optional<std::uint32_t> pixel_shader;
  std::vector<ManifestState> states;
  std::vector<ManifestSampler> samplers;
};

struct DeclaredCounts {
  std::uint32_t vertex_programs = 0;
  std::uint32_t pixel_programs = 0;
  std::uint32_t techniques = 0;
};

enum class Section : std::uint8_t { kNone, kVertex, kPixel };

class ManifestBuilder {
 public:
  Result<void, Error> open(const TagEvent& event);
  Result<void, Error> close(const TagEvent& event);
  Result<ShaderManifest, Error> finish() &&;

 private:
  static base::ErrValue<Error> nesting(const TagEvent& event) {
    return fail(Error::UnexpectedNesting{std::string(event.name)});
  }

  ShaderManifest manifest_;
  Section section_ = Section::kNone;
  std::optional<ManifestTechnique> technique_;
  std::optional<OpenPass> pass_;
  std::optional<ManifestSampler> sampler_;
  std::optional<DeclaredCounts> counts_;
  std::optional<std::string> version_;
};

Result<void, Error> ManifestBuilder::open(const TagEvent& event) {
  const std::string_view name = event.name;
  if (name == "File") {
    version_ = std::string(TARVO2_TRY(text_attribute(event, "version")));
  } else if (name == "Header") {
    DeclaredCounts counts;
    counts.vertex_programs = TARVO2_TRY(integer_attribute(event, "vbCount"));
    counts.pixel_programs = TARVO2_TRY(integer_attribute(event, "pbCount"));
    counts.techniques = TARVO2_TRY(integer_attribute(event, "tecCount"));
    counts_ = counts;
  } else if (name == "VertexProgram") {
    section_ = Section::kVertex;
  } else if (name == "PixelProgram") {
    section_ = Section::kPixel;
  } else if (name == "Program") {
    ManifestProgram program;
    program.id = TARVO2_TRY(integer_attribute(event, "id"));
    program.size = TARVO2_TRY(integer_attribute(event, "size"));
    program.name = std::string(TARVO2_TRY(text_attribute(event, "name")));
    if (section_ == Section::kNone) return nesting(event);
    (section_ == Section::kVertex ? manifest_.vertex_programs : manifest_.pixel_programs)
        .push_back(std::move(program));
  } else if (name == "Technique") {
    technique_ = ManifestTechnique{std::string(TARVO2_TRY(text_attribute(event, "name"))), {}};
  } else if (name == "Pass") {
    pass_ = OpenPass{TARVO2_TRY(integer_attribute(event, "id")), {}, {}, {}, {}};
  } else if (name == "VertexShader" || name == "PixelShader") {
    const std::uint32_t index = TARVO2_TRY(integer_attribute(event, "index"));
    if (!pass_) return nesting(event);
    (name == "VertexShader" ? pass_->vertex_shader : pass_->pixel_shader) = index;
  } else if (name == "State") {
    if (!pass_) return nesting(event);
    pass_->states.push_back(TARVO2_TRY(state_of(event)));
  } else if (name == "Sampler") {
    sampler_ = ManifestSampler{std::string(TARVO2_TRY(text_attribute(event, "name"))), {}};
  } else if (name == "SamplerState") {
    if (!sampler_) return nesting(event);
    sampler_->states.push_back(TARVO2_TRY(state_of(event)));
  } else {
    return fail(Error::UnexpectedTag{std::string(name)});
  }
  return base::Ok();
}

Result<void, Error> ManifestBuilder::close(const TagEvent& event) {
  const std::string_view name = event.name;
  if (name == "File" || name == "Program") return base::Ok();
  if (name == "VertexProgram" || name == "PixelProgram") {
    section_ = Section::kNone;
  } else if (name == "Sampler") {
    if (!sampler_) return nesting(event);
    ManifestSampler sampler = std::move(*sampler_);
    sampler_.reset();
    if (!pass_) return nesting(event);
    pass_->samplers.push_back(std::move(sampler));
  } else if (name == "Pass") {
    if (!pass_) return nesting(event);
    OpenPass pass = std::move(*pass_);
    pass_.reset();
    if (!pass.vertex_shader) return fail(Error::MissingShaderReference{pass.id, "vertex"});
    if (!pass.pixel_shader) return fail(Error::MissingShaderReference{pass.id, "pixel"});
    if (!technique_) return nesting(event);
    technique_->passes.push_back(ManifestPass{pass.id, *pass.vertex_shader, *pass.pixel_shader,
                                              std::move(pass.states), std::move(pass.samplers)});
  } else if (name == "Technique") {
    if (!technique_) return nesting(event);
    manifest_.techniques.push_back(std::move(*technique_));
    technique_.reset();
  } else {
    // Header, State, SamplerState and the shader references are written
    // self-closing; a closing tag for them, or for anything else, is foreign.
    return fail(Error::UnexpectedTag{std::string(name)});
  }
  return base::Ok();
}

Result<ShaderManifest, Error> ManifestBuilder::finish() && {
  if (sampler_) return fail(Error::UnclosedElement{"Sampler"});
  if (pass_) return fail(Error::UnclosedElement{"Pass"});
  if (technique_) return fail(Error::UnclosedElement{"Technique"});
  if (!counts_) return fail(Error::MissingAttribute{"File", "Header"});
  const std::pair<std::string_view, std::pair<std::uint32_t, std::size_t>> checks[] = {
      {"vertex programs", {counts_->vertex_programs, manifest_.vertex_programs.size()}},
      {"pixel programs", {counts_->pixel_programs, manifest_.pixel_programs.size()}},
      {"techniques", {counts_->techniques, manifest_.techniques.size()}},
  };
  for (const auto& [category, counts] : checks) {
    if (counts.first != counts.second) {
      return fail(Error::DeclaredCountMismatch{category, counts.first, counts.second});
    }
  }
  if (!version_) return fail(Error::MissingAttribute{"File", "version"});
  manifest_.version = std::move(*version_);
  return std::move(manifest_);
}

}  // namespace

std::string ShaderManifestError::debug_form() const {
  return std::visit(
      Overloaded{
          [](const InvalidUtf8&) { return std::string("InvalidUtf8"); },
          [](const MalformedTag&) { return std::string("MalformedTag"); },
          [](const MissingAttribute& e) {
            return fmt::format("MissingAttribute {{ tag: {}, attribute: {} }}", base::debug(e.tag),
                               base::debug(e.attribute));
          },
          [](const InvalidInteger& e) {
            return fmt::format("InvalidInteger {{ tag: {}, attribute: {} }}", base::debug(e.tag),
                               base::debug(e.attribute));
          },
          [](const UnexpectedTag& e) { return "UnexpectedTag(" + base::debug(e.tag) + ")"; },
          [](const UnexpectedNesting& e) { return "UnexpectedNesting(" + base::debug(e.tag) + ")"; },
          [](const MissingShaderReference& e) {
            return fmt::format("MissingShaderReference {{ pass: {}, stage: {} }}", e.pass, base::debug(e.stage));
          },
          [](const DeclaredCountMismatch& e) {
            return fmt::format("DeclaredCountMismatch {{ category: {}, declared: {}, actual: {} }}",
                               base::debug(e.category), e.declared, e.actual);
          },
          [](const UnclosedElement& e) { return "UnclosedElement(" + base::debug(e.tag) + ")"; },
      },
      value);
}

std::string ShaderManifestError::message() const { return "invalid shader manifest: " + debug_form(); }

Result<ShaderManifest, ShaderManifestError> parse_shader_manifest(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!base::is_valid_utf8(text)) return fail(Error::InvalidUtf8{});
  // The whole document is tokenized first, so a malformed tag anywhere wins
  // over any element error.
  const std::vector<TagEvent> events = TARVO2_TRY(tokenize(text));
  ManifestBuilder builder;
  for (const TagEvent& event : events) {
    if (event.closing) {
      TARVO2_TRY(builder.close(event));
    } else {
      TARVO2_TRY(builder.open(event));
    }
  }
  return std::move(builder).finish();
}

}  // namespace tarvo2::formats::shader
