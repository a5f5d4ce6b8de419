#include "lib/tarvo2-formats/src/cac_parts/part_database.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-base/src/debug_format.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"

namespace tarvo2::formats::cac_parts {

using base::Err;
using base::Result;
using Error = CacPartDatabaseError;

namespace {

std::string form(const Error::Recipe& e) { return fmt::format("Recipe({})", e.error.debug_form()); }
std::string form(const Error::Invalid& e) {
  return fmt::format("Invalid({})", base::debug(e.message));
}
std::string form(const Error::StringIndex& e) { return fmt::format("StringIndex({})", e.position); }
std::string form(const Error::Attribute& e) { return fmt::format("Attribute({})", e.number); }

base::ErrValue<Error> invalid(std::string_view message) {
  return Err(Error{Error::Invalid{message}});
}

std::size_t round_up_16(std::size_t n) { return (n + 15) / 16 * 16; }

constexpr std::size_t kStringOffsetWrap = 65536;

// The slots of one part record, in record order, as runs of (byte offset,
// first slot, slot count) for each table version.
struct SlotRun {
  std::size_t offset;
  std::size_t first;
  std::size_t count;
};
constexpr std::array<SlotRun, 1> kSlots128 = {{{28, 0, 43}}};
constexpr std::array<SlotRun, 2> kSlots208 = {{{110, 0, 40}, {192, 40, 3}}};

CacPartRecord decode_record(std::span<const std::uint8_t> r, bool wide) {
  CacPartRecord rec;
  rec.id = {base::load_u64_be(r, 0), base::load_u64_be(r, 8)};
  rec.part_word = base::load_u32_be(r, 16);
  if (wide) {
    for (std::size_t b = 0; b < 6; ++b) rec.part_bytes[b] = r[100 + b];
    rec.part_bytes[6] = r[107];
    rec.part_bytes[7] = r[109];
    for (const SlotRun& run : kSlots208) {
      for (std::size_t i = 0; i < run.count; ++i)
        rec.string_slots[run.first + i] = base::load_u16_be(r, run.offset + 2 * i);
    }
  } else {
    for (std::size_t b = 0; b < 8; ++b) rec.part_bytes[b] = r[20 + b];
    for (const SlotRun& run : kSlots128) {
      for (std::size_t i = 0; i < run.count; ++i)
        rec.string_slots[run.first + i] = base::load_u16_be(r, run.offset + 2 * i);
    }
  }
  return rec;
}

// String lookups of the corrections: the first string equal to a text.
class StringLookup {
 public:
  explicit StringLookup(std::vector<std::string>& strings) : strings_(strings) {}

  std::optional<std::uint16_t> find(std::string_view text) const {
    if (text.empty()) return std::nullopt;  // an unconfigured correction text
    for (std::size_t i = 0; i < strings_.size() && i < kMaxPartStrings; ++i) {
      if (strings_[i] == text) return static_cast<std::uint16_t>(i);
    }
    return std::nullopt;
  }

  Result<std::optional<std::uint16_t>, Error> ensure(std::string_view text) {
    if (text.empty()) return std::optional<std::uint16_t>{};
    if (auto found = find(text)) return found;
    if (strings_.size() >= kMaxPartStrings) return invalid("extra strings capacity");
    strings_.emplace_back(text);
    return std::optional<std::uint16_t>(static_cast<std::uint16_t>(strings_.size() - 1));
  }

 private:
  std::vector<std::string>& strings_;
};

bool names(std::uint16_t slot, std::optional<std::uint16_t> position) {
  return position && slot == *position;
}

std::uint16_t or_none(std::optional<std::uint16_t> position) {
  return position.value_or(kNoString);
}

Result<void, Error> apply_corrections(CacPartDatabase& db, const PartCorrectionTexts& texts) {
  StringLookup index(db.strings);
  const auto new_1 = TARVO2_TRY(index.ensure(texts.new_brand_1));
  const auto new_2 = TARVO2_TRY(index.ensure(texts.new_brand_2));
  const auto style7 = TARVO2_TRY(index.ensure("style7"));
  const auto old_1 = index.find(texts.old_brand_1);
  const auto old_2 = index.find(texts.old_brand_2);
  const auto third = index.find(texts.third_brand);
  const auto zero = index.find("0");
  const auto long_loose = index.find("long loose");
  const auto female = index.find("female");
  const auto pirate_hat = index.find("Street_Pirate_Hat2");
  const auto hat_material = index.find(texts.hat_material);
  const auto normal = index.find("normal");
  const auto windbreaker_closed = index.find("windbreaker_closed_male");
  const auto diffuse_1 = index.find("diffuse_1_tga7");
  const auto windbreaker_open = index.find("windbreaker_open_male");
  const auto windbreaker_mat = index.find("windbreaker_openMATbase");
  const auto polo = index.find("shortsleeve_polo_shirt_male");
  const auto blinn = index.find("blinn94");
  const auto tshirt_medium = index.find("shortsleeve_tshirt_medium_female");
  const auto tshirt_baggy = index.find("shortsleeve_tshirt_baggy_female");
  const auto tshirt = index.find("shortsleeve_tshirt_female");
  const auto diffuse_179 = index.find("txture_diffuse_179");
  const auto diffuse_34 = index.find("diffuse_34_tga");

  for (std::size_t k = 0; k < kPartCategoryCount; ++k) {
    const PartRange range = db.category_ranges[k];
    for (std::size_t i = range.begin; i < range.end; ++i) {
      CacPartRecord& rec = db.records[i];
      auto& slot = rec.string_slots;
      auto& b = rec.part_bytes;
      if (names(slot[25], old_1)) {
        slot[25] = or_none(new_1);
      } else if (names(slot[25], old_2)) {
        slot[25] = or_none(new_2);
      }
      switch (k) {
        case part_category::kHair:
          if (names(slot[17], long_loose) && names(slot[13], female)) b[0] = 19;
          if (slot[30] == kNoString) slot[30] = or_none(zero);
          break;
        case part_category::kRostral:
          if (slot[9] == kNoString) slot[9] = or_none(style7);
          if (slot[15] == kNoString) slot[15] = or_none(zero);
          break;
        case part_category::kZuredBoard: {
          // The board's material name decides its flags, so it must exist.
          if (slot[26] == kNoString) return Err(Error{Error::StringIndex{kNoString}});
          const std::string_view text = *TARVO2_TRY(part_string(db, slot[26]));
          if (text.find("_stampable_") == std::string_view::npos) {
            if (!text.empty() && (text.back() == '_' || text.back() == 'd')) b[7] = 1;
          } else if (text.find("dirty") == std::string_view::npos) {
            b[1] = 1;
          }
          break;
        }
        case part_category::kHat:
          if (names(slot[26], pirate_hat) || names(slot[26], hat_material)) {
            b[0] = 19;
            b[3] = 0;
          } else if (names(slot[18], normal)) {
            b[3] = 1;
          }
          break;
        case part_category::kOuterTorso: {
          const std::uint16_t a = slot[27];
          const std::uint16_t m = slot[26];
          if ((names(a, windbreaker_closed) && names(m, diffuse_1)) ||
              (names(a, windbreaker_open) && names(m, windbreaker_mat)) ||
              (names(a, polo) && names(m, blinn))) {
            b[0] = 19;
            slot[40] = kNoString;
          } else if (names(a, tshirt_medium) || names(a, tshirt_baggy) || names(a, tshirt)) {
            if (names(m, diffuse_179)) {
              b[0] = 19;
              slot[40] = kNoString;
            } else if (names(m, diffuse_34)) {
              slot[25] = or_none(third);
            }
          }
          break;
        }
        default:
          break;
      }
    }
  }
  return base::Ok();
}

}  // namespace

std::string CacPartDatabaseError::debug_form() const {
  return std::visit([](const auto& e) { return form(e); }, value);
}

std::string CacPartDatabaseError::message() const { return "CAC part database: " + debug_form(); }

const PartCorrectionTexts& default_part_correction_texts() {
  static const PartCorrectionTexts texts{};
  return texts;
}

Result<CacPartDatabase, Error> parse_part_database(std::span<const std::uint8_t> bytes,
                                                   const PartCorrectionTexts& texts) {
  CacPartDatabase db;
  auto recipe = parse_recipe_file(bytes);
  if (!recipe) return Err(Error{Error::Recipe{std::move(recipe).error()}});
  db.recipe = std::move(recipe->recipe);
  const std::size_t size = bytes.size();
  const base::ByteReader in(bytes);

  const std::size_t table = round_up_16(recipe->used);
  if (size < 4 || table > size - 4) return invalid("truncated table");
  const std::uint32_t string_count = base::load_u32_be(bytes, table);
  if (string_count > size / 4) return invalid("string count");
  db.strings.reserve(string_count);
  std::size_t strings_end = table;
  for (std::uint32_t i = 0; i < string_count; ++i) {
    const auto word = in.read_u32_be_at(table + 4 + std::uint64_t{4} * i);
    if (!word) return invalid("truncated table");
    std::size_t start = *word;
    if (start < table) start += kStringOffsetWrap;
    if (start > size) return invalid("string offset");
    const auto tail = bytes.subspan(start);
    const auto zero = std::find(tail.begin(), tail.end(), std::uint8_t{0});
    if (zero == tail.end()) return invalid("string terminator");
    const auto text = tail.first(static_cast<std::size_t>(zero - tail.begin()));
    if (base::check_utf8(text)) return invalid("string encoding");
    db.strings.emplace_back(text.begin(), text.end());
    strings_end = std::max(strings_end, start + text.size() + 1);
  }

  const std::size_t parts = round_up_16(strings_end);
  if (size < 8 || parts > size - 8) return invalid("truncated table");
  const std::uint32_t part_count = base::load_u32_be(bytes, parts);
  const std::uint32_t version = base::load_u32_be(bytes, parts + 4);
  std::size_t record_size = 0;
  if (version == 6 || version == 7) {
    record_size = 128;
  } else if (version == 9) {
    record_size = 208;
  } else {
    return invalid("part table version");
  }
  const std::size_t records = round_up_16(parts + 216);
  std::size_t records_bytes = 0;
  std::size_t end = 0;
  if (__builtin_mul_overflow(record_size, std::size_t{part_count}, &records_bytes) ||
      __builtin_add_overflow(records, records_bytes, &end) ||
      __builtin_add_overflow(end, std::size_t{4}, &end)) {
    return invalid("part count");
  }
  if (end != size) return invalid("part table extent");

  for (std::size_t k = 0; k < kPartCategoryCount; ++k) {
    const std::uint64_t count = base::load_u32_be(bytes, parts + 8 + 4 * k);
    const std::uint64_t first = base::load_u32_be(bytes, parts + 112 + 4 * k);
    if (first + count > part_count) return invalid("slot range");
    db.category_ranges[k] = {static_cast<std::size_t>(first),
                             static_cast<std::size_t>(first + count)};
  }

  db.records.reserve(part_count);
  for (std::size_t i = 0; i < part_count; ++i)
    db.records.push_back(
        decode_record(bytes.subspan(records + i * record_size, record_size), record_size == 208));

  TARVO2_TRY(apply_corrections(db, texts));
  return db;
}

PartRange category_range(const CacPartDatabase& db, std::size_t category) {
  if (category >= kPartCategoryCount) return {};
  return db.category_ranges[category];
}

std::span<const CacPartRecord> character_part_category(const CacPartDatabase& db,
                                                       std::size_t category) {
  const PartRange range = category_range(db, category);
  return std::span<const CacPartRecord>(db.records).subspan(range.begin, range.size());
}

const CacPartRecord* find_part(const CacPartDatabase& db, std::size_t category,
                               const PartId& id) {
  for (const CacPartRecord& rec : character_part_category(db, category)) {
    if (rec.id == id) return &rec;
  }
  return nullptr;
}

Result<std::optional<std::string_view>, Error> part_string(const CacPartDatabase& db,
                                                          std::uint16_t position) {
  if (position == kNoString) return std::optional<std::string_view>{};
  if (position >= db.strings.size()) return Err(Error{Error::StringIndex{position}});
  return std::optional<std::string_view>(db.strings[position]);
}

std::optional<std::size_t> attribute_slot(std::uint32_t number) {
  if (number <= 2) return number;
  if (number >= 5 && number <= 23) return number - 2;
  if (number >= 31 && number <= 34) return number - 9;
  if (number == 36) return 26;
  if (number >= 38 && number <= 53) return number - 11;
  return std::nullopt;
}

Result<std::optional<std::string_view>, Error> part_attribute(const CacPartDatabase& db,
                                                             const CacPartRecord& record,
                                                             std::uint32_t number) {
  const auto slot = attribute_slot(number);
  if (!slot) return Err(Error{Error::Attribute{number}});
  return part_string(db, record.string_slots[*slot]);
}

bool is_joined_part(const CacPartDatabase& db, std::size_t position) {
  return std::any_of(db.joined_ranges.begin(), db.joined_ranges.end(),
                     [&](const PartRange& r) { return r.contains(position); });
}

}  // namespace tarvo2::formats::cac_parts
