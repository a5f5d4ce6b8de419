#include "lib/tarvo2-formats/src/cac_parts/character_recipe.hpp"

#include <limits>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-base/src/debug_format.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"

namespace tarvo2::formats::cac_parts {

using base::Err;
using base::Result;
using Kind = CharacterRecipeError::Kind;

std::string CharacterRecipeError::message() const {
  switch (kind) {
    case Kind::kTruncated:
      return fmt::format("recipe is truncated at {}, requiring {} bytes", offset, size);
    case Kind::kInvalidUtf8:
      return fmt::format("recipe string at {} has {} invalid UTF-8 bytes", offset, size);
    case Kind::kCountTooLarge:
      return fmt::format("recipe {} count {} cannot fit in the input", list, count);
    case Kind::kVersion:
      return fmt::format("unsupported character recipe version {}", count);
    case Kind::kCustomization:
      return "invalid or unsupported character customization payload";
    case Kind::kAlignmentByte:
      return fmt::format("recipe alignment byte at {} is {:#04x}", offset, byte);
    case Kind::kRecordedSize:
      return fmt::format("recipe records {} bytes but consumed {}", count, size);
    case Kind::kTrailingBytes:
      return fmt::format("recipe has {} trailing bytes", count);
  }
  return "invalid character recipe";
}

std::string CharacterRecipeError::debug_form() const {
  switch (kind) {
    case Kind::kTruncated:
      return fmt::format("Truncated {{ offset: {}, required: {} }}", offset, size);
    case Kind::kInvalidUtf8:
      return fmt::format("InvalidUtf8 {{ offset: {}, length: {} }}", offset, size);
    case Kind::kCountTooLarge:
      return fmt::format("CountTooLarge {{ list: {}, count: {} }}", base::debug(list), count);
    case Kind::kVersion:
      return fmt::format("UnsupportedVersion({})", count);
    case Kind::kCustomization:
      return "InvalidCustomization";
    case Kind::kAlignmentByte:
      return fmt::format("AlignmentByte {{ offset: {}, value: {} }}", offset, byte);
    case Kind::kRecordedSize:
      return fmt::format("RecordedSize {{ recorded: {}, consumed: {} }}", count, size);
    case Kind::kTrailingBytes:
      return fmt::format("TrailingBytes({})", count);
  }
  return "Invalid";
}

namespace {

CharacterRecipeError error_of(Kind kind) {
  CharacterRecipeError e;
  e.kind = kind;
  return e;
}

CharacterRecipeError count_error(std::string_view list, std::uint64_t count) {
  CharacterRecipeError e = error_of(Kind::kCountTooLarge);
  e.list = std::string(list);
  e.count = count;
  return e;
}

// A forward cursor whose failures carry the recipe's own error kinds.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : reader_(bytes) {}

  std::size_t position() const { return reader_.position(); }

  Result<std::uint8_t, CharacterRecipeError> u8() { return fixed(reader_.read_u8(), 1); }
  Result<std::uint32_t, CharacterRecipeError> u32() { return fixed(reader_.read_u32_be(), 4); }
  Result<std::uint64_t, CharacterRecipeError> u64() { return fixed(reader_.read_u64_be(), 8); }

  Result<std::string, CharacterRecipeError> string() {
    const std::uint32_t length = TARVO2_TRY(u32());
    const std::size_t at = position();
    auto data = reader_.read_bytes(length);
    if (!data) return Err(truncated(at, length));
    if (!base::check_utf8(*data)) return std::string(data->begin(), data->end());
    CharacterRecipeError e = error_of(Kind::kInvalidUtf8);
    e.offset = at;
    e.size = length;
    return Err(std::move(e));
  }

  // A list's count, refused at once when the rest of the input could not
  // hold that many records of at least `least_size` bytes each.
  Result<std::uint32_t, CharacterRecipeError> count(std::string_view list,
                                                    std::uint64_t least_size) {
    const std::uint32_t n = TARVO2_TRY(u32());
    if (std::uint64_t{n} * least_size > reader_.remaining()) return Err(count_error(list, n));
    return n;
  }

 private:
  static CharacterRecipeError truncated(std::size_t at, std::uint64_t size) {
    CharacterRecipeError e = error_of(Kind::kTruncated);
    e.offset = at;
    e.size = size;
    return e;
  }

  template <typename T>
  Result<T, CharacterRecipeError> fixed(Result<T, base::ReadError> read, std::uint64_t width) {
    if (!read) return Err(truncated(read.error().offset, width));
    return *read;
  }

  base::ByteReader reader_;
};

template <typename T, typename ReadOne>
Result<std::vector<T>, CharacterRecipeError> read_list(Cursor& in, std::string_view list,
                                                       std::uint64_t least_size,
                                                       ReadOne&& read_one) {
  const std::uint32_t n = TARVO2_TRY(in.count(list, least_size));
  std::vector<T> items;
  items.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) items.push_back(TARVO2_TRY(read_one(in)));
  return items;
}

Result<ShaderParameter, CharacterRecipeError> read_parameter(Cursor& in) {
  ShaderParameter p;
  p.name = TARVO2_TRY(in.string());
  p.value = TARVO2_TRY(in.u64());
  return p;
}

Result<RecipeMaterial, CharacterRecipeError> read_material(Cursor& in) {
  RecipeMaterial m;
  m.material_id = TARVO2_TRY(in.u64());
  m.parameters = TARVO2_TRY(read_list<ShaderParameter>(in, "shader parameters", 12, read_parameter));
  return m;
}

Result<MaterialInstance, CharacterRecipeError> read_instance(Cursor& in) {
  MaterialInstance m;
  m.materials = TARVO2_TRY(read_list<RecipeMaterial>(in, "materials", 12, read_material));
  return m;
}

Result<ModelLod, CharacterRecipeError> read_lod(Cursor& in) {
  ModelLod lod;
  lod.lod_byte = TARVO2_TRY(in.u8());
  lod.lod_value = TARVO2_TRY(in.u64());
  lod.model_file_id = TARVO2_TRY(in.u64());
  lod.material_instances =
      TARVO2_TRY(read_list<MaterialInstance>(in, "material instances", 4, read_instance));
  return lod;
}

Result<ComponentModel, CharacterRecipeError> read_model(Cursor& in) {
  ComponentModel m;
  m.model_id = TARVO2_TRY(in.u64());
  m.lods = TARVO2_TRY(read_list<ModelLod>(in, "model LODs", 21, read_lod));
  return m;
}

Result<RecipeComponent, CharacterRecipeError> read_component(Cursor& in) {
  RecipeComponent c;
  c.name = TARVO2_TRY(in.string());
  c.models = TARVO2_TRY(read_list<ComponentModel>(in, "component models", 12, read_model));
  return c;
}

Result<CustomizationColour, CharacterRecipeError> read_colour(Cursor& in) {
  CustomizationColour c;
  for (auto& w : c.words) w = TARVO2_TRY(in.u32());
  for (auto& v : c.values) v = TARVO2_TRY(in.u64());
  return c;
}

Result<CustomizationStamp, CharacterRecipeError> read_stamp(Cursor& in) {
  CustomizationStamp s;
  s.name = TARVO2_TRY(in.string());
  for (auto& v : s.values) v = TARVO2_TRY(in.u64());
  s.flag = TARVO2_TRY(in.u8());
  s.value = TARVO2_TRY(in.u8());
  return s;
}

using EmbeddedStamp = std::array<std::uint8_t, 2>;

Result<EmbeddedStamp, CharacterRecipeError> read_embedded(Cursor& in) {
  EmbeddedStamp pair{};
  for (auto& b : pair) b = TARVO2_TRY(in.u8());
  return pair;
}

Result<std::uint32_t, CharacterRecipeError> read_morph(Cursor& in) { return in.u32(); }

Result<CharacterCustomization, CharacterRecipeError> read_customization(Cursor& in) {
  if (TARVO2_TRY(in.u32()) != kCustomizationVersion) return Err(error_of(Kind::kCustomization));
  CharacterCustomization c;
  c.flag = TARVO2_TRY(in.u8());
  c.word_a = TARVO2_TRY(in.u32());
  c.colours = TARVO2_TRY(read_list<CustomizationColour>(in, "customization colours", 44, read_colour));
  c.word_b = TARVO2_TRY(in.u32());
  c.stamps = TARVO2_TRY(read_list<CustomizationStamp>(in, "customization stamps", 30, read_stamp));
  c.word_c = TARVO2_TRY(in.u32());
  c.embedded_stamps =
      TARVO2_TRY(read_list<EmbeddedStamp>(in, "embedded stamps", 2, read_embedded));
  c.morphs = TARVO2_TRY(read_list<std::uint32_t>(in, "customization morphs", 4, read_morph));
  return c;
}

// Big-endian output whose counts and lengths must fit in 32 bits.
class Writer {
 public:
  explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

  void u8(std::uint8_t v) { out_.push_back(v); }
  void u32(std::uint32_t v) { be(v, 4); }
  void u64(std::uint64_t v) { be(v, 8); }

  Result<void, CharacterRecipeError> length(std::size_t n) {
    if (n > std::numeric_limits<std::uint32_t>::max())
      return Err(count_error("serialized length", n));
    u32(static_cast<std::uint32_t>(n));
    return base::Ok();
  }

  Result<void, CharacterRecipeError> string(const std::string& s) {
    TARVO2_TRY(length(s.size()));
    out_.insert(out_.end(), s.begin(), s.end());
    return base::Ok();
  }

  template <typename T, typename WriteOne>
  Result<void, CharacterRecipeError> list(const std::vector<T>& items, WriteOne&& write_one) {
    TARVO2_TRY(length(items.size()));
    for (const T& item : items) TARVO2_TRY(write_one(*this, item));
    return base::Ok();
  }

  std::vector<std::uint8_t>& out() { return out_; }

 private:
  void be(std::uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::vector<std::uint8_t>& out_;
};

using WriteResult = Result<void, CharacterRecipeError>;

WriteResult write_parameter(Writer& w, const ShaderParameter& p) {
  TARVO2_TRY(w.string(p.name));
  w.u64(p.value);
  return base::Ok();
}

WriteResult write_material(Writer& w, const RecipeMaterial& m) {
  w.u64(m.material_id);
  return w.list(m.parameters, write_parameter);
}

WriteResult write_instance(Writer& w, const MaterialInstance& m) {
  return w.list(m.materials, write_material);
}

WriteResult write_lod(Writer& w, const ModelLod& lod) {
  w.u8(lod.lod_byte);
  w.u64(lod.lod_value);
  w.u64(lod.model_file_id);
  return w.list(lod.material_instances, write_instance);
}

WriteResult write_model(Writer& w, const ComponentModel& m) {
  w.u64(m.model_id);
  return w.list(m.lods, write_lod);
}

WriteResult write_component(Writer& w, const RecipeComponent& c) {
  TARVO2_TRY(w.string(c.name));
  return w.list(c.models, write_model);
}

WriteResult write_colour(Writer& w, const CustomizationColour& c) {
  for (const auto word : c.words) w.u32(word);
  for (const auto value : c.values) w.u64(value);
  return base::Ok();
}

WriteResult write_stamp(Writer& w, const CustomizationStamp& s) {
  TARVO2_TRY(w.string(s.name));
  for (const auto value : s.values) w.u64(value);
  w.u8(s.flag);
  w.u8(s.value);
  return base::Ok();
}

WriteResult write_embedded(Writer& w, const EmbeddedStamp& pair) {
  w.u8(pair[0]);
  w.u8(pair[1]);
  return base::Ok();
}

WriteResult write_morph(Writer& w, std::uint32_t morph) {
  w.u32(morph);
  return base::Ok();
}

}  // namespace

Result<ParsedCustomization, CharacterRecipeError> parse_customization_block(
    std::span<const std::uint8_t> bytes) {
  Cursor in(bytes);
  ParsedCustomization parsed;
  parsed.customization = TARVO2_TRY(read_customization(in));
  parsed.used = in.position();
  return parsed;
}

Result<ParsedRecipe, CharacterRecipeError> parse_recipe_file(std::span<const std::uint8_t> bytes) {
  Cursor in(bytes);
  ParsedRecipe parsed;
  CharacterRecipe& r = parsed.recipe;
  r.version = TARVO2_TRY(in.u32());
  if (r.version != kRecipeVersion) {
    CharacterRecipeError e = error_of(Kind::kVersion);
    e.count = r.version;
    return Err(std::move(e));
  }
  r.name = TARVO2_TRY(in.string());
  for (auto& word : r.words) word = TARVO2_TRY(in.u32());
  r.components = TARVO2_TRY(read_list<RecipeComponent>(in, "components", 8, read_component));
  r.has_customization = TARVO2_TRY(in.u8());
  if (r.has_customization != 0) r.customization = TARVO2_TRY(read_customization(in));
  while (in.position() % 4 != 0) {
    const std::size_t at = in.position();
    const std::uint8_t b = TARVO2_TRY(in.u8());
    if (b != 0) {
      CharacterRecipeError e = error_of(Kind::kAlignmentByte);
      e.offset = at;
      e.byte = b;
      return Err(std::move(e));
    }
  }
  const std::size_t consumed = in.position();
  const std::uint32_t recorded = TARVO2_TRY(in.u32());
  if (recorded != consumed) {
    CharacterRecipeError e = error_of(Kind::kRecordedSize);
    e.count = recorded;
    e.size = consumed;
    return Err(std::move(e));
  }
  parsed.used = consumed + 4;
  return parsed;
}

Result<CharacterRecipe, CharacterRecipeError> load_character_recipe(
    std::span<const std::uint8_t> bytes) {
  ParsedRecipe parsed = TARVO2_TRY(parse_recipe_file(bytes));
  if (parsed.used != bytes.size()) {
    CharacterRecipeError e = error_of(Kind::kTrailingBytes);
    e.count = bytes.size() - parsed.used;
    return Err(std::move(e));
  }
  return std::move(parsed.recipe);
}

Result<void, CharacterRecipeError> write_customization_block(
    const CharacterCustomization& c, std::vector<std::uint8_t>& out) {
  Writer w(out);
  w.u32(kCustomizationVersion);
  w.u8(c.flag);
  w.u32(c.word_a);
  TARVO2_TRY(w.list(c.colours, write_colour));
  w.u32(c.word_b);
  TARVO2_TRY(w.list(c.stamps, write_stamp));
  w.u32(c.word_c);
  TARVO2_TRY(w.list(c.embedded_stamps, write_embedded));
  return w.list(c.morphs, write_morph);
}

Result<std::vector<std::uint8_t>, CharacterRecipeError> write_recipe_file(
    const CharacterRecipe& r) {
  if (r.version != kRecipeVersion) {
    CharacterRecipeError e = error_of(Kind::kVersion);
    e.count = r.version;
    return Err(std::move(e));
  }
  if ((r.has_customization != 0) != r.customization.has_value())
    return Err(error_of(Kind::kCustomization));
  std::vector<std::uint8_t> out;
  Writer w(out);
  w.u32(r.version);
  TARVO2_TRY(w.string(r.name));
  for (const auto word : r.words) w.u32(word);
  TARVO2_TRY(w.list(r.components, write_component));
  w.u8(r.has_customization);
  if (r.customization) TARVO2_TRY(write_customization_block(*r.customization, out));
  while (out.size() % 4 != 0) out.push_back(0);
  TARVO2_TRY(w.length(out.size()));
  return out;
}

}  // namespace tarvo2::formats::cac_parts
