#include "lib/tarvo2-core/src/challenge/challenge_attribute_loading.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/ascii_case.hpp"
#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-core/src/dlc/dlc.hpp"
#include "lib/tarvo2-core/src/dlc/dlc_scan.hpp"
#include "lib/tarvo2-core/src/dlc/unlock_list.hpp"
#include "lib/tarvo2-formats/src/attrib/attribute_file.hpp"
#include "lib/tarvo2-formats/src/attrib/attribute_flags.hpp"
#include "lib/tarvo2-formats/src/attrib/attribute_merge.hpp"
#include "lib/tarvo2-formats/src/attrib/name_hash.hpp"
#include "lib/tarvo2-formats/src/qar/game_path.hpp"
#include "lib/tarvo2-formats/src/qar/qar_archive.hpp"

namespace tarvo2::core::challenge {

using base::Err;

namespace {

using Bytes = std::span<const std::uint8_t>;

base::ErrValue<std::string> failure(std::string_view path, const std::string& message) {
  return Err(fmt::format("{}: {}", path, message));
}

// The folder part of a game path: everything before its last separator.
std::string_view directory_of(std::string_view path) {
  const std::size_t last = path.find_last_of("/\\");
  if (last == std::string_view::npos) return {};
  return path.substr(0, last);
}

ChallengeFixupTable fixup_table_of(const formats::attrib::AttributeFixupMap& map) {
  std::vector<std::pair<std::uint64_t, ChallengePointerFixup>> entries;
  entries.reserve(map.size());
  const auto keys = map.keys();
  const auto targets = map.targets();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ChallengePointerFixup fixup;
    switch (targets[i].kind) {
      case formats::attrib::AttributePointerTarget::Kind::kInPage:
        fixup.kind = kFixupInPage;
        break;
      case formats::attrib::AttributePointerTarget::Kind::kExternal:
        fixup.kind = kFixupExternal;
        break;
      case formats::attrib::AttributePointerTarget::Kind::kNull:
        fixup.kind = kFixupNone;
        break;
    }
    fixup.target_block = targets[i].page;
    fixup.target_offset = targets[i].value;
    entries.emplace_back(keys[i], fixup);
  }
  return ChallengeFixupTable::from_entries(std::move(entries));
}

// What one file adds to the database, gathered before anything is stored so
// that a file failing part-way leaves the database untouched.
struct StagedFile {
  struct Class {
    ChallengeClassRecord record;
    std::uint32_t capacity = 0;
  };
  std::vector<std::pair<std::uint64_t, std::string>> type_names;
  std::vector<Class> classes;
  std::vector<ChallengeCollectionRecord> collections;
};

class FileIndexer {
 public:
  FileIndexer(std::uint16_t page_number, const ChallengeDataPage& page,
              std::span<const Bytes> blocks)
      : page_number_(page_number), page_(page), blocks_(blocks) {}

  std::optional<ChallengeDataLocation> resolve(std::uint64_t slot_offset) const {
    if (slot_offset > 0xFFFFFFFFULL) return std::nullopt;
    const auto target = page_.fixups.resolve(0, static_cast<std::uint32_t>(slot_offset));
    if (!target) return std::nullopt;
    return ChallengeDataLocation{target->second, page_number_, target->first};
  }

  formats::attrib::AttributeFileResult<void> index(const formats::attrib::AttributeExport& entry,
                                                   const formats::attrib::AttributeFixupMap& fixups,
                                                   StagedFile& out) const {
    switch (formats::attrib::classify_attribute_export(entry)) {
      case 0:
        return index_type_names(entry, out);
      case 1:
        return index_class(entry, fixups, out);
      case 2:
        return index_collection(entry, out);
      default:
        return base::Ok{};
    }
  }

 private:
  formats::attrib::AttributeFileResult<void> index_type_names(
      const formats::attrib::AttributeExport& entry, StagedFile& out) const {
    const auto header = TARVO2_TRY(formats::attrib::read_summary_export(entry, blocks_[0]));
    const auto first = resolve(std::uint64_t{entry.offset} + 12);
    if (!first || first->block >= blocks_.size()) return base::Ok{};
    const Bytes block = blocks_[first->block];
    std::size_t at = first->offset;
    // The count comes from the file; the texts themselves bound the loop.
    for (std::uint32_t i = 0; i < header.words[2] && at < block.size(); ++i) {
      const Bytes rest = block.subspan(at);
      const auto nul = std::find(rest.begin(), rest.end(), std::uint8_t{0});
      if (nul == rest.end()) break;
      const auto length = static_cast<std::size_t>(nul - rest.begin());
      std::string text = base::decode_utf8_lossy(rest.first(length));
      out.type_names.emplace_back(formats::attrib::hash_name64(text), std::move(text));
      at += length + 1;
    }
    return base::Ok{};
  }

  formats::attrib::AttributeFileResult<void> index_class(
      const formats::attrib::AttributeExport& entry,
      const formats::attrib::AttributeFixupMap& fixups, StagedFile& out) const {
    const auto header = TARVO2_TRY(formats::attrib::read_class_export(entry, blocks_[0]));
    const auto table = TARVO2_TRY(formats::attrib::read_class_definitions(entry, blocks_, fixups));
    std::vector<std::pair<std::uint64_t, ChallengeAttributeDefinition>> definitions;
    std::vector<std::pair<std::uint64_t, ChallengeAttributeEntry>> layout;
    definitions.reserve(table.count());
    for (std::size_t i = 0; i < table.count(); ++i) {
      const formats::attrib::AttributeDefinitionRecord r = table.at(i);
      definitions.emplace_back(
          r.key, ChallengeAttributeDefinition{r.key, r.type_key, r.layout_offset, r.size, r.word,
                                              r.flags, r.byte});
      if ((r.flags & formats::attrib::kDefinitionLaidOut) != 0 &&
          (r.flags & formats::attrib::kDefinitionNotLaidOut) == 0) {
        std::uint8_t flags = formats::attrib::kEntryIndexed | formats::attrib::kEntryInLayout;
        if ((r.flags & formats::attrib::kDefinitionArray) != 0)
          flags |= formats::attrib::kEntryArray;
        if ((r.flags & formats::attrib::kDefinitionCopiedToLayout) != 0)
          flags |= formats::attrib::kEntryCopiedToLayout;
        layout.emplace_back(r.key, ChallengeAttributeEntry{std::nullopt, r.layout_offset, flags});
      }
    }
    StagedFile::Class staged;
    staged.record.key = header.class_key;
    staged.record.definitions =
        ChallengeKeyMap<ChallengeAttributeDefinition>(std::move(definitions));
    staged.record.layout_attributes = ChallengeKeyMap<ChallengeAttributeEntry>(std::move(layout));
    staged.record.static_data = resolve(std::uint64_t{entry.offset} + 24);
    staged.capacity = header.word8;
    out.classes.push_back(std::move(staged));
    return base::Ok{};
  }

  formats::attrib::AttributeFileResult<void> index_collection(
      const formats::attrib::AttributeExport& entry, StagedFile& out) const {
    const auto exported = TARVO2_TRY(formats::attrib::read_collection_export(entry, blocks_[0]));
    const auto& h = exported.header;
    std::vector<std::pair<std::uint64_t, ChallengeAttributeEntry>> attributes;
    attributes.reserve(h.node_count);
    for (std::size_t i = 0; i < h.node_count; ++i) {
      const formats::attrib::AttributeNodeRecord node = exported.node(i);
      // The payload lies inside block 0, so its offsets fit in 32 bits.
      const auto word_at = static_cast<std::uint32_t>(exported.node_word_offset(i));
      attributes.emplace_back(
          node.key, ChallengeAttributeEntry{
                        ChallengeDataLocation{word_at, page_number_, 0}, node.word,
                        static_cast<std::uint8_t>(node.flags | formats::attrib::kEntryIndexed)});
    }
    ChallengeCollectionRecord record;
    record.key = {h.class_key, h.collection_key};
    record.attributes = ChallengeKeyMap<ChallengeAttributeEntry>(std::move(attributes));
    record.parent = h.parent_key;
    record.layout = resolve(exported.layout_slot_offset());
    out.collections.push_back(std::move(record));
    return base::Ok{};
  }

  std::uint16_t page_number_;
  const ChallengeDataPage& page_;
  std::span<const Bytes> blocks_;
};

void commit(ChallengeAttributeDatabase& database, StagedFile staged) {
  for (auto& [hash, text] : staged.type_names) database.type_names[hash] = std::move(text);
  for (auto& cls : staged.classes) {
    const std::uint64_t key = cls.record.key;
    database.class_table_capacities[key] = cls.capacity;
    database.classes.insert_or_assign(key, std::move(cls.record));
  }
  for (auto& collection : staged.collections) {
    const ChallengeCollectionKey key = collection.key;
    database.class_collection_order[key.class_key].push_back(key.collection_key);
    database.collections.insert_or_assign(key, std::move(collection));
  }
}

bool is_dlc_unlock_name(std::string_view name) {
  constexpr std::string_view kFolder = "data\\unlocks\\";
  const std::string lower = base::ascii_lower(formats::qar::normalise_game_path(name));
  const std::string_view n = lower;
  return n.starts_with(kFolder) && n.find('\\', kFolder.size()) == std::string_view::npos &&
         n.size() >= 20 && n.ends_with(".unlock");
}

}  // namespace

ChallengeLoadResult<void> index_challenge_attribute_file(
    ChallengeAttributeDatabase& database, const formats::mount::ArchiveTableSet& data,
    std::string_view path) {
  auto file_bytes = data.read_game_file(path);
  if (!file_bytes) return failure(path, file_bytes.error().message());
  const std::string directory(directory_of(path));

  ChallengeDataPage page;
  page.blocks.push_back(
      std::make_shared<const std::vector<std::uint8_t>>(std::move(file_bytes).value()));
  auto file = formats::attrib::parse_attribute_database_file(*page.blocks[0]);
  if (!file) return failure(path, file.error().message());

  for (const auto& dependency : file->dependencies) {
    const std::string dependency_path = directory + "\\" + dependency.name;
    auto bytes = data.read_game_file(dependency_path);
    if (!bytes) return failure(dependency_path, bytes.error().message());
    page.blocks.push_back(
        std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes).value()));
  }

  if (database.pages.size() >= ChallengeAttributeDatabase::kMaxPages) {
    return failure(path, fmt::format("the challenge database already holds {} pages",
                                     ChallengeAttributeDatabase::kMaxPages));
  }
  const auto page_number = static_cast<std::uint16_t>(database.pages.size());

  std::vector<Bytes> blocks;
  std::vector<std::size_t> lengths;
  for (const auto& block : page.blocks) {
    blocks.emplace_back(*block);
    lengths.push_back(block->size());
  }
  auto fixups = formats::attrib::build_pointer_fixup_map(*file, lengths);
  if (!fixups) return failure(path, fixups.error().message());
  page.fixups = fixup_table_of(*fixups);

  StagedFile staged;
  const FileIndexer indexer(page_number, page, blocks);
  for (const auto& entry : file->exports) {
    auto indexed = indexer.index(entry, *fixups, staged);
    if (!indexed) return failure(path, indexed.error().message());
  }
  database.pages.push_back(std::move(page));
  commit(database, std::move(staged));
  return base::Ok{};
}

void finish_challenge_database(ChallengeAttributeDatabase& database) {
  database.class_collections.clear();
  for (auto& [key, record] : database.collections) {
    database.class_collections[key.class_key].push_back(key.collection_key);
    const auto parent = record.parent == 0
                            ? database.collections.end()
                            : database.collections.find({key.class_key, record.parent});
    record.parent_record = parent == database.collections.end() ? nullptr : &parent->second;
  }
  for (auto& [class_key, keys] : database.class_collections) std::sort(keys.begin(), keys.end());
}

ChallengeLoadResult<ChallengeAttributeDatabase> build_challenge_database(
    const formats::mount::ArchiveTableSet& data, std::span<const std::string> paths) {
  ChallengeAttributeDatabase database;
  for (const auto& path : paths) {
    TARVO2_TRY(index_challenge_attribute_file(database, data, path));
  }
  finish_challenge_database(database);
  return database;
}

ChallengeLoadResult<void> add_challenge_attribute_file(ChallengeAttributeDatabase& database,
                                                       const formats::mount::ArchiveTableSet& data,
                                                       std::string_view path) {
  TARVO2_TRY(index_challenge_attribute_file(database, data, path));
  finish_challenge_database(database);
  return base::Ok{};
}

ChallengeLoadResult<ChallengeAttributeDatabase> load_challenge_databases(
    const formats::mount::ArchiveTableSet& data) {
  std::vector<std::string> paths = {"data\\db\\skater.qlt", "data\\db\\ChallengeCore.qlt",
                                    "data\\db\\progressioncore.qlt"};
  for (auto& name : dlc::collect_dlc_archives(data)) paths.push_back(std::move(name));
  auto database = TARVO2_TRY(build_challenge_database(data, paths));
  database.dlc_unlocks = collect_dlc_unlock_records(data);
  return database;
}

std::optional<std::vector<ChallengeAttributeEntry>> add_challenge_data_page(
    ChallengeAttributeDatabase& database, const ChallengeValueBlock& block) {
  if (database.pages.size() >= ChallengeAttributeDatabase::kMaxPages) return std::nullopt;
  const auto page_number = static_cast<std::uint16_t>(database.pages.size());
  const std::size_t length = block.bytes.size();
  std::vector<std::pair<std::uint64_t, ChallengePointerFixup>> fixups;
  fixups.reserve(block.pointers.size());
  for (const auto& [slot, target] : block.pointers) {
    // Pairs that leave the block would break the page's invariants.
    if (slot > length || length - slot < 4 || target >= length) continue;
    fixups.emplace_back(ChallengeFixupTable::key(0, slot),
                        ChallengePointerFixup{kFixupInPage, 0, target});
  }
  ChallengeDataPage page;
  page.blocks.push_back(std::make_shared<const std::vector<std::uint8_t>>(block.bytes));
  page.fixups = ChallengeFixupTable::from_entries(std::move(fixups));
  database.pages.push_back(std::move(page));

  std::vector<ChallengeAttributeEntry> entries;
  entries.reserve(block.values.size());
  for (const auto& [flags, offset] : block.values) {
    entries.push_back({ChallengeDataLocation{offset, page_number, 0}, 0, flags});
  }
  return entries;
}

std::unordered_map<std::uint16_t, std::uint16_t> copy_challenge_pages(
    ChallengeAttributeDatabase& database, std::span<const ChallengeDataPage> source,
    std::size_t first, std::size_t end) {
  std::unordered_map<std::uint16_t, std::uint16_t> moved;
  for (std::size_t i = first; i < end && i < source.size(); ++i) {
    if (database.pages.size() >= ChallengeAttributeDatabase::kMaxPages) break;
    moved[static_cast<std::uint16_t>(i)] = static_cast<std::uint16_t>(database.pages.size());
    database.pages.push_back(source[i]);
  }
  return moved;
}

std::vector<ChallengeDlcUnlock> collect_dlc_unlock_records(
    const formats::mount::ArchiveTableSet& data) {
  std::vector<ChallengeDlcUnlock> records;
  for (const auto& archive : data.list_mounted_archives()) {
    for (const auto& entry : archive->toc().entries) {
      const std::string* name = entry.name();
      if (name == nullptr || !is_dlc_unlock_name(*name)) continue;
      auto bytes = formats::qar::read_archive_entry_data(*archive, entry);
      if (!bytes) continue;
      for (auto& record : dlc::parse_unlock_list(*bytes)) records.push_back(record);
    }
  }
  return records;
}

base::Result<void, formats::qar::ArchiveError> mount_skater_databases(
    formats::mount::ArchiveTableSet& data) {
  constexpr std::string_view kSkater = "data\\db\\skater.qlt";
  if (!data.game_file_exists("data\\db\\skaterschema.qlt") || data.game_file_exists(kSkater)) {
    return base::Ok{};
  }
  const auto schema = TARVO2_TRY(data.read_game_file("data\\db\\skaterschema.qlt"));
  const auto schema_data = TARVO2_TRY(data.read_game_file("data\\db\\skaterschema.bin"));
  const auto collections = TARVO2_TRY(data.read_game_file("data\\db\\skatercollections.qlt"));
  const auto collections_data = TARVO2_TRY(data.read_game_file("data\\db\\skatercollections.bin"));
  auto merged = formats::attrib::merge_attribute_databases(
      {schema, schema_data}, {collections, collections_data}, "skater.qlt", "skater.bin");
  if (!merged) {
    formats::disc::IoError cause;
    cause.kind = formats::disc::IoErrorKind::kInvalidData;
    cause.text = merged.error().message();
    return Err(
        formats::qar::ArchiveError{formats::qar::ArchiveError::Io{std::string(kSkater), cause}});
  }
  data.install_replacement_file(kSkater, std::move(merged->database));
  data.install_replacement_file("data\\db\\skater.bin", std::move(merged->data));
  return base::Ok{};
}

SharedChallengeAttributeDatabase share_challenge_database(ChallengeAttributeDatabase database) {
  return std::make_shared<const ChallengeAttributeDatabase>(std::move(database));
}

ChallengeLoadResult<ChallengeAttributeDatabase> skater_database_error(
    ChallengeLoadResult<ChallengeAttributeDatabase> result) {
  if (result) return result;
  return Err("skater database: " + result.error());
}

}  // namespace tarvo2::core::challenge
