#include "lib/tarvo2-formats/src/qel/ui_movie_file.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "lib/tarvo2-formats/src/qel/qel_fields.hpp"

namespace tarvo2::formats::qel {

using base::Result;

namespace {

constexpr std::string_view kConstantMagic("Qel constant file\x1A\0\0", 20);
constexpr std::size_t kDataMagicSize = 16;
constexpr std::uint64_t kRootRecordSize = 68;
constexpr std::uint32_t kRootType = 9;

bool has_data_magic(QelBytes data) {
  // "Qel Data:1:" then the version digit 6, 7 or 8, then ":4", 0x1A, 0x00.
  constexpr std::string_view kHead("Qel Data:1:");
  constexpr std::string_view kTail(":4\x1A\0", 4);
  const char* text = reinterpret_cast<const char*>(data.data());
  const char version = text[kHead.size()];
  return std::string_view(text, kHead.size()) == kHead && version >= '6' && version <= '8' &&
         std::string_view(text + kHead.size() + 1, kTail.size()) == kTail;
}

// A table given by a count word and a pointer word that follows it.
struct Table {
  std::uint32_t count = 0;
  std::uint32_t pointer = 0;
};

// Reads the count at `at` and the pointer at `at` + 4 and checks that
// `count` entries of `entry_size` bytes lie in the data.
Result<Table, QelAssetError> read_table(QelBytes data, std::uint64_t at, std::uint64_t entry_size) {
  Table table;
  table.count = TARVO2_TRY(read_qel_word(data, at));
  const std::uint64_t pointer_at = TARVO2_TRY(qel_add(at, 4));
  table.pointer = TARVO2_TRY(read_qel_word(data, pointer_at));
  if (table.count != 0 && table.pointer == 0) return qel_err(QelAssetError::NullTable{});
  TARVO2_TRY(check_qel_range(data, table.pointer, entry_size * table.count));
  return table;
}

// Records reached through pointers may be shared (several slots naming one
// sprite, several frames naming one item table, many imports naming one
// path), so what a movie decodes to is not bounded by its size alone. The
// budget caps the table entries and text bytes decoded in all at four per
// byte of the two files (plus room for small files): far above what real
// movies share, far below what a hostile one could ask for.
class DecodeBudget {
 public:
  explicit DecodeBudget(std::uint64_t file_bytes) : left_(4 * file_bytes + 65536) {}

  // Takes `amount`; `offset` is where the table or text that asks for it lies.
  Result<void, QelAssetError> take(std::uint64_t offset, std::uint64_t amount) {
    if (amount > left_) return qel_err(QelAssetError::Invalid{offset, "decoded size", amount});
    left_ -= amount;
    return base::Ok();
  }

 private:
  std::uint64_t left_;
};

// The text at `text_offset`, copied.
Result<std::string, QelAssetError> owned_string_at(QelBytes data, std::uint64_t text_offset,
                                                   DecodeBudget& budget) {
  const std::string_view text = TARVO2_TRY(read_qel_string_at(data, text_offset));
  TARVO2_TRY(budget.take(text_offset, text.size()));
  return std::string(text);
}

// The text through the pointer word at `at`, copied.
Result<std::string, QelAssetError> owned_string_field(QelBytes data, std::uint64_t at,
                                                      DecodeBudget& budget) {
  return owned_string_at(data, TARVO2_TRY(read_qel_word(data, at)), budget);
}

struct ConstantFile {
  std::uint32_t root_offset = 0;
  std::vector<MovieConstant> constants;
};

Result<ConstantFile, QelAssetError> parse_constant_file(QelBytes bytes, DecodeBudget& budget) {
  if (bytes.size() < kConstantMagic.size()) {
    return qel_err(QelAssetError::Bounds{0, kConstantMagic.size()});
  }
  if (std::memcmp(bytes.data(), kConstantMagic.data(), kConstantMagic.size()) != 0) {
    return qel_err(QelAssetError::Magic{"CONST"});
  }
  ConstantFile file;
  file.root_offset = TARVO2_TRY(read_qel_word(bytes, 20));
  const Table table = TARVO2_TRY(read_table(bytes, 24, 8));
  // The table lies in the file, so its count is bounded by the file's size.
  file.constants.reserve(table.count);
  for (std::uint32_t i = 0; i < table.count; ++i) {
    const std::uint64_t entry = std::uint64_t{table.pointer} + 8 * std::uint64_t{i};
    const std::uint32_t kind = TARVO2_TRY(read_qel_word(bytes, entry));
    const std::uint32_t value = TARVO2_TRY(read_qel_word(bytes, entry + 4));
    MovieConstant constant;
    switch (kind) {
      case 1:
        constant.value = MovieConstant::Text{TARVO2_TRY(owned_string_at(bytes, value, budget))};
        break;
      case 3: constant.value = MovieConstant::Empty{}; break;
      case 4: constant.value = MovieConstant::Word4{value}; break;
      case 5: constant.value = MovieConstant::Boolean{value != 0}; break;
      case 6: constant.value = MovieConstant::Word6{value}; break;
      case 7: constant.value = MovieConstant::Word7{value}; break;
      case 8: constant.value = MovieConstant::Word8{value}; break;
      default: return qel_err(QelAssetError::Unsupported{entry, "constant", kind});
    }
    file.constants.push_back(std::move(constant));
  }
  return file;
}

// Decodes the records of the data file that pointers reach.
class DataReader {
 public:
  DataReader(QelBytes data, DecodeBudget& budget) : data_(data), budget_(budget) {}

  Result<MovieFileCharacter, QelAssetError> character(std::uint64_t at);
  Result<MovieTimeline, QelAssetError> timeline(std::uint64_t at);

 private:
  Result<Table, QelAssetError> counted_table(std::uint64_t at, std::uint64_t entry_size);
  Result<std::uint32_t, QelAssetError> action_pointer(std::uint64_t at);
  Result<MovieFrameItem, QelAssetError> frame_item(std::uint64_t at);
  Result<MoviePlacement, QelAssetError> placement(std::uint64_t at, bool extended);
  Result<std::uint32_t, QelAssetError> word(std::uint64_t at) { return read_qel_word(data_, at); }

  QelBytes data_;
  DecodeBudget& budget_;
};

Result<Table, QelAssetError> DataReader::counted_table(std::uint64_t at, std::uint64_t entry_size) {
  const Table table = TARVO2_TRY(read_table(data_, at, entry_size));
  TARVO2_TRY(budget_.take(table.pointer, table.count));
  return table;
}

// An action's byte-code offset: it must not be 0 and must lie in the file.
Result<std::uint32_t, QelAssetError> DataReader::action_pointer(std::uint64_t at) {
  const std::uint32_t pointer = TARVO2_TRY(word(at));
  if (pointer == 0) return qel_err(QelAssetError::NullTable{});
  if (pointer >= data_.size()) return qel_err(QelAssetError::Bounds{pointer, 1});
  return pointer;
}

Result<MovieFileCharacter, QelAssetError> DataReader::character(std::uint64_t at) {
  TARVO2_TRY(check_qel_range(data_, at, 16));
  const std::uint32_t type = TARVO2_TRY(word(at));
  MovieFileCharacter out;
  switch (type) {
    case 1: {
      MovieFileCharacter::Shape shape{};
      for (std::size_t i = 0; i < shape.words.size(); ++i) shape.words[i] = TARVO2_TRY(word(at + 16 + 4 * i));
      out.value = shape;
      break;
    }
    case 2: {
      MovieFileCharacter::Text text{};
      text.word16 = TARVO2_TRY(word(at + 16));
      text.word20 = TARVO2_TRY(word(at + 20));
      text.pair24[0] = TARVO2_TRY(word(at + 24));
      text.pair24[1] = TARVO2_TRY(word(at + 28));
      text.word32 = TARVO2_TRY(word(at + 32));
      text.word36 = TARVO2_TRY(word(at + 36));
      text.word40 = TARVO2_TRY(word(at + 40));
      text.word44 = TARVO2_TRY(word(at + 44));
      text.flag48 = TARVO2_TRY(word(at + 48)) != 0;
      text.flag52 = TARVO2_TRY(word(at + 52)) != 0;
      text.flag56 = TARVO2_TRY(word(at + 56)) != 0;
      text.text60 = TARVO2_TRY(owned_string_field(data_, at + 60, budget_));
      text.text64 = TARVO2_TRY(owned_string_field(data_, at + 64, budget_));
      out.value = std::move(text);
      break;
    }
    case 3: {
      MovieFileCharacter::Font font;
      const Table list = TARVO2_TRY(counted_table(at + 20, 4));
      font.words.reserve(list.count);
      for (std::uint32_t i = 0; i < list.count; ++i) {
        font.words.push_back(TARVO2_TRY(word(std::uint64_t{list.pointer} + 4 * std::uint64_t{i})));
      }
      font.name = TARVO2_TRY(owned_string_field(data_, at + 16, budget_));
      out.value = std::move(font);
      break;
    }
    case 5: out.value = MovieFileCharacter::Sprite{TARVO2_TRY(timeline(at + 16))}; break;
    case 7: out.value = MovieFileCharacter::Image{TARVO2_TRY(word(at + 16))}; break;
    case 9: out.value = MovieFileCharacter::Movie{TARVO2_TRY(timeline(at + 16))}; break;
    default: return qel_err(QelAssetError::Unsupported{at, "character", type});
  }
  return out;
}

Result<MovieTimeline, QelAssetError> DataReader::timeline(std::uint64_t at) {
  const Table frames = TARVO2_TRY(counted_table(at, 8));
  MovieTimeline timeline;
  timeline.reserve(frames.count);
  for (std::uint32_t f = 0; f < frames.count; ++f) {
    const std::uint64_t frame_entry = std::uint64_t{frames.pointer} + 8 * std::uint64_t{f};
    const Table items = TARVO2_TRY(counted_table(frame_entry, 4));
    MovieFrame frame;
    frame.reserve(items.count);
    for (std::uint32_t i = 0; i < items.count; ++i) {
      const std::uint32_t item = TARVO2_TRY(word(std::uint64_t{items.pointer} + 4 * std::uint64_t{i}));
      if (item == 0) return qel_err(QelAssetError::NullTable{});
      frame.push_back(TARVO2_TRY(frame_item(item)));
    }
    timeline.push_back(std::move(frame));
  }
  return timeline;
}

Result<MovieFrameItem, QelAssetError> DataReader::frame_item(std::uint64_t at) {
  const std::uint32_t type = TARVO2_TRY(word(at));
  MovieFrameItem out;
  switch (type) {
    case 1: out.value = MovieFrameItem::Action{TARVO2_TRY(action_pointer(at + 4))}; break;
    case 2: {
      out.value = MovieFrameItem::FrameLabel{TARVO2_TRY(owned_string_field(data_, at + 4, budget_))};
      break;
    }
    case 3: out.value = MovieFrameItem::Place{TARVO2_TRY(placement(at + 4, false))}; break;
    case 4: out.value = MovieFrameItem::Remove{TARVO2_TRY(word(at + 4))}; break;
    case 5: out.value = MovieFrameItem::Background{TARVO2_TRY(word(at + 4))}; break;
    case 8: {
      const std::uint32_t first = TARVO2_TRY(word(at + 4));
      out.value = MovieFrameItem::InitAction{first, TARVO2_TRY(action_pointer(at + 8))};
      break;
    }
    case 9: out.value = MovieFrameItem::Place{TARVO2_TRY(placement(at + 4, true))}; break;
    default: return qel_err(QelAssetError::Unsupported{at, "control", type});
  }
  return out;
}

Result<MoviePlacement, QelAssetError> DataReader::placement(std::uint64_t at, bool extended) {
  TARVO2_TRY(check_qel_range(data_, at, extended ? 72 : 60));
  MoviePlacement out;
  const std::uint32_t actions_at = TARVO2_TRY(word(at + 56));
  if (actions_at != 0) {
    const Table actions = TARVO2_TRY(counted_table(actions_at, 12));
    out.clip_actions.reserve(actions.count);
    for (std::uint32_t i = 0; i < actions.count; ++i) {
      const std::uint64_t entry = std::uint64_t{actions.pointer} + 12 * std::uint64_t{i};
      MovieClipAction action;
      action.word0 = TARVO2_TRY(word(entry));
      action.word4 = TARVO2_TRY(word(entry + 4));
      action.action_offset = TARVO2_TRY(action_pointer(entry + 8));
      out.clip_actions.push_back(action);
    }
  }
  if (extended) {
    const std::uint32_t filters = TARVO2_TRY(word(at + 64));
    if (filters != 0) return qel_err(QelAssetError::Unsupported{at + 64, "placement filters", filters});
    out.word60 = TARVO2_TRY(word(at + 60));
  }
  out.word0 = TARVO2_TRY(word(at));
  out.word4 = TARVO2_TRY(word(at + 4));
  out.word8 = TARVO2_TRY(word(at + 8));
  out.six_words = TARVO2_TRY(read_qel_words6(data_, at + 12));
  out.word36 = TARVO2_TRY(word(at + 36));
  out.word40 = TARVO2_TRY(word(at + 40));
  out.word44 = TARVO2_TRY(word(at + 44));
  const std::uint32_t name_at = TARVO2_TRY(word(at + 48));
  if (name_at != 0) out.name = TARVO2_TRY(owned_string_at(data_, name_at, budget_));
  out.word52 = TARVO2_TRY(word(at + 52));
  return out;
}

}  // namespace

Result<MovieFile, QelAssetError> parse_ui_movie_file(std::span<const std::uint8_t> data,
                                                     std::span<const std::uint8_t> constants) {
  if (data.size() < kDataMagicSize) return qel_err(QelAssetError::Bounds{0, kDataMagicSize});
  if (!has_data_magic(data)) return qel_err(QelAssetError::Magic{"QEL"});
  DecodeBudget budget(std::uint64_t{data.size()} + constants.size());
  ConstantFile constant_file = TARVO2_TRY(parse_constant_file(constants, budget));

  const std::uint64_t root = constant_file.root_offset;
  if (root == 0) return qel_err(QelAssetError::NullTable{});
  TARVO2_TRY(check_qel_range(data, root, kRootRecordSize));
  const std::uint32_t root_type = read_qel_word(data, root).value();
  if (root_type != kRootType) return qel_err(QelAssetError::Invalid{root, "root type", root_type});

  MovieFile file;
  DataReader reader(data, budget);
  const Table slots = TARVO2_TRY(read_table(data, root + 28, 4));
  file.characters.reserve(slots.count);
  std::uint32_t first_slot = 0;
  for (std::uint32_t i = 0; i < slots.count; ++i) {
    const std::uint32_t at = TARVO2_TRY(read_qel_word(data, std::uint64_t{slots.pointer} + 4 * std::uint64_t{i}));
    if (i == 0) first_slot = at;
    if (at == 0) {
      file.characters.emplace_back();
    } else {
      file.characters.emplace_back(TARVO2_TRY(reader.character(at)));
    }
  }
  if (slots.count == 0 || first_slot != root) {
    return qel_err(QelAssetError::Invalid{slots.pointer, "root character slot", root});
  }

  const Table imports = TARVO2_TRY(read_table(data, root + 48, 16));
  file.imports.reserve(imports.count);
  for (std::uint32_t i = 0; i < imports.count; ++i) {
    const std::uint64_t entry = std::uint64_t{imports.pointer} + 16 * std::uint64_t{i};
    MovieImport import;
    import.character = TARVO2_TRY(read_qel_word(data, entry + 8));
    if (import.character >= slots.count) {
      return qel_err(QelAssetError::Invalid{entry + 8, "character id", import.character});
    }
    import.movie = TARVO2_TRY(owned_string_field(data, entry, budget));
    import.name = TARVO2_TRY(owned_string_field(data, entry + 4, budget));
    file.imports.push_back(std::move(import));
  }

  const Table exports = TARVO2_TRY(read_table(data, root + 56, 8));
  file.exports.reserve(exports.count);
  for (std::uint32_t i = 0; i < exports.count; ++i) {
    const std::uint64_t entry = std::uint64_t{exports.pointer} + 8 * std::uint64_t{i};
    MovieExport out;
    out.character = TARVO2_TRY(read_qel_word(data, entry + 4));
    if (out.character >= slots.count) {
      return qel_err(QelAssetError::Invalid{entry + 4, "character id", out.character});
    }
    out.name = TARVO2_TRY(owned_string_field(data, entry, budget));
    file.exports.push_back(std::move(out));
  }

  for (std::size_t i = 0; i < file.root_words.size(); ++i) {
    file.root_words[i] = read_qel_word(data, root + 36 + 4 * i).value();
  }
  file.constants = std::move(constant_file.constants);
  return file;
}

const MovieTimeline* character_timeline(const MovieFileCharacter& character) {
  if (const auto* sprite = std::get_if<MovieFileCharacter::Sprite>(&character.value)) return &sprite->timeline;
  if (const auto* movie = std::get_if<MovieFileCharacter::Movie>(&character.value)) return &movie->timeline;
  return nullptr;
}

}  // namespace tarvo2::formats::qel
