#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime_mounted.hpp"

#include "lib/tarvo2-formats/src/attrib/attribute_flags.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

namespace tarvo2::core::assets::attributes {

using base::Err;
using formats::attrib::AttributeFile;

AttributeMountError AttributeMountError::read(std::string path, std::string cause) {
  AttributeMountError e;
  e.kind = Kind::kRead;
  e.path = std::move(path);
  e.cause = std::move(cause);
  return e;
}

AttributeMountError AttributeMountError::quelt(const AttributeError& error) {
  AttributeMountError e;
  e.kind = Kind::kQuelt;
  e.error = error;
  return e;
}

AttributeMountError AttributeMountError::nonasset_dependency(std::uint64_t index,
                                                             std::string name) {
  AttributeMountError e;
  e.kind = Kind::kNonassetDependency;
  e.index = index;
  e.name = std::move(name);
  return e;
}

std::string AttributeMountError::message() const {
  switch (kind) {
    case Kind::kRead:
      return fmt::format("mounted Quelt {}: {}", path, cause);
    case Kind::kQuelt:
      return "mounted Quelt: " + error.message();
    case Kind::kNonassetDependency:
      return fmt::format("Quelt dependency {} ({}) needs cross-Quelt resolution", index, name);
  }
  return {};
}

namespace {

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;
using MountResult = base::Result<AttributeDatabase, AttributeMountError>;

constexpr std::uint64_t kU32Max = 0xFFFFFFFFULL;

base::ErrValue<AttributeMountError> quelt_error(const AttributeError& error) {
  return base::Err(AttributeMountError::quelt(error));
}

// A dependency names a data file beside the database; anything that could
// lead elsewhere (separators, drive letters, parent folders) is refused.
bool plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\:") == std::string_view::npos;
}

// Index of the first key that repeats an earlier one, in input order.
std::optional<std::size_t> first_repeat(const std::vector<std::uint64_t>& keys) {
  std::vector<std::pair<std::uint64_t, std::size_t>> sorted;
  sorted.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) sorted.emplace_back(keys[i], i);
  std::sort(sorted.begin(), sorted.end());
  std::optional<std::size_t> first;
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i].first == sorted[i - 1].first &&
        (i < 2 || sorted[i - 2].first != sorted[i].first)) {
      // The second occurrence of this key is where it was seen twice.
      if (!first || sorted[i].second < *first) first = sorted[i].second;
    }
  }
  return first;
}

struct PendingClass {
  std::uint64_t key = 0;
  std::vector<std::pair<std::uint64_t, AttributeDefinition>> definitions;
  std::vector<std::pair<std::uint64_t, AttributeNode>> layout_nodes;
};

struct PendingCollection {
  AttributeCollectionRecord record;
  std::vector<std::pair<std::uint64_t, AttributeNode>> nodes;
};

template <typename Value>
void sort_by_key(std::vector<std::pair<std::uint64_t, Value>>& items) {
  std::sort(items.begin(), items.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
}

base::Result<void, AttributeError> add_collection(
    const formats::attrib::AttributeCollectionExport& c,
    std::map<std::pair<std::uint64_t, std::uint64_t>, PendingCollection>& collections) {
  const auto& h = c.header;
  std::vector<std::uint64_t> keys;
  keys.reserve(h.node_count);
  for (std::size_t i = 0; i < h.node_count; ++i) keys.push_back(c.node(i).key);

  // Node locations are 32-bit; the first that does not fit, or the first
  // repeated key, whichever comes first in file order, fails the mount.
  std::optional<std::size_t> overflow;
  for (std::size_t i = 0; i < h.node_count; ++i) {
    if (c.node_word_offset(i) > kU32Max) {
      overflow = i;
      break;
    }
  }
  const auto repeat = first_repeat(keys);
  if (overflow && (!repeat || *overflow <= *repeat)) {
    return Err(AttributeError::byte_range(0, c.node_word_offset(*overflow), 4));
  }
  if (repeat) {
    return Err(AttributeError::duplicate_node(h.class_key, h.collection_key, keys[*repeat]));
  }

  PendingCollection pending;
  pending.nodes.reserve(h.node_count);
  for (std::size_t i = 0; i < h.node_count; ++i) {
    const auto file_node = c.node(i);
    AttributeNode node;
    node.has_type = file_node.type_index < h.type_count;
    node.type_key = node.has_type ? c.type_key(file_node.type_index) : file_node.type_index;
    node.stored_present = true;
    node.stored_slot = {{0, static_cast<std::uint32_t>(c.node_word_offset(i))}, file_node.word};
    node.layout_offset = file_node.word;
    node.type_index = file_node.type_index;
    node.flags = static_cast<std::uint8_t>(file_node.flags | formats::attrib::kEntryIndexed);
    pending.nodes.emplace_back(file_node.key, node);
  }
  if (c.layout_slot_offset() > kU32Max) {
    return Err(AttributeError::byte_range(0, c.layout_slot_offset(), 4));
  }
  auto& r = pending.record;
  r.class_key = h.class_key;
  r.collection_key = h.collection_key;
  r.parent_key = h.parent_key;
  r.layout_slot = {{0, static_cast<std::uint32_t>(c.layout_slot_offset())}, h.layout_word};
  const auto [it, inserted] =
      collections.try_emplace({h.class_key, h.collection_key}, std::move(pending));
  if (!inserted) {
    return Err(AttributeError::duplicate_collection(h.class_key, h.collection_key));
  }
  return base::Ok{};
}

base::Result<void, AttributeError> add_class(const formats::attrib::AttributeExport& entry,
                                             std::span<const std::span<const std::uint8_t>> pages,
                                             const formats::attrib::AttributeFixupMap& fixups,
                                             std::map<std::uint64_t, PendingClass>& classes) {
  const auto header = formats::attrib::read_class_export(entry, pages[0]);
  if (!header.ok()) return Err(AttributeError::metadata(header.error()));
  if (header->class_key != entry.key) {
    return Err(AttributeError::class_identity(entry.key, header->class_key));
  }
  const auto table = formats::attrib::read_class_definitions(entry, pages, fixups);
  if (!table.ok()) return Err(AttributeError::metadata(table.error()));

  PendingClass pending;
  pending.key = entry.key;
  std::vector<std::uint64_t> keys;
  keys.reserve(table->count());
  for (std::size_t i = 0; i < table->count(); ++i) keys.push_back(table->at(i).key);
  if (const auto repeat = first_repeat(keys)) {
    return Err(AttributeError::duplicate_definition(entry.key, keys[*repeat]));
  }
  pending.definitions.reserve(table->count());
  for (std::size_t i = 0; i < table->count(); ++i) {
    const AttributeDefinition d = table->at(i);
    // Definitions stored in the layout (and not flagged 0x08) give the
    // class a layout node, so collections that do not set them still read
    // them from their own layout block.
    if ((d.flags & (formats::attrib::kDefinitionLaidOut | formats::attrib::kDefinitionNotLaidOut)) ==
        formats::attrib::kDefinitionLaidOut) {
      AttributeNode node;
      node.has_type = true;
      node.type_key = d.type_key;
      node.layout_offset = d.layout_offset;
      node.flags = static_cast<std::uint8_t>(
          formats::attrib::kEntryIndexed | formats::attrib::kEntryInLayout |
          ((d.flags & formats::attrib::kDefinitionCopiedToLayout) ? formats::attrib::kEntryCopiedToLayout : 0) |
          ((d.flags & formats::attrib::kDefinitionArray) ? formats::attrib::kEntryArray : 0));
      pending.layout_nodes.emplace_back(d.key, node);
    }
    pending.definitions.emplace_back(d.key, d);
  }
  const auto [it, inserted] = classes.try_emplace(entry.key, std::move(pending));
  if (!inserted) return Err(AttributeError::duplicate_class(entry.key));
  return base::Ok{};
}

// Every mounted collection's class must be mounted and its parent chain
// must end. Chains already checked are remembered, so the check is linear
// even for long chains.
base::Result<void, AttributeError> check_collections(AttributeDatabaseShared& db) {
  enum : std::uint8_t { kUnchecked, kOnPath, kGood };
  std::vector<std::uint8_t> state(db.collections.size(), kUnchecked);
  std::vector<std::uint32_t> path;
  for (std::uint32_t i = 0; i < db.collections.size(); ++i) {
    const auto& start = db.collections[i];
    if (db.find_class(start.class_key) == nullptr) {
      return Err(AttributeError::missing_class(start.class_key));
    }
    if (state[i] == kGood) continue;
    path.clear();
    std::uint32_t at = i;
    for (;;) {
      state[at] = kOnPath;
      path.push_back(at);
      const auto& c = db.collections[at];
      if (c.parent_key == 0) break;
      if (c.parent_index == AttributeCollectionRecord::kNoParent) {
        return Err(AttributeError::missing_parent(c.class_key, c.collection_key, c.parent_key));
      }
      if (state[c.parent_index] == kOnPath) {
        return Err(AttributeError::parent_cycle(start.class_key, start.collection_key));
      }
      if (state[c.parent_index] == kGood) break;
      at = c.parent_index;
    }
    for (const auto p : path) state[p] = kGood;
  }
  return base::Ok{};
}

}  // namespace

namespace {

// Pages 1 and up: the data file of each dependency, read from the
// database's folder.
base::Result<void, AttributeMountError> read_dependency_pages(const ReadGameFile& read_game_file,
                                                              std::string_view path,
                                                              const AttributeFile& file,
                                                              AttributeDatabaseShared& db) {
  const auto separator = path.find_last_of("/\\");
  const std::string_view folder =
      separator == std::string_view::npos ? std::string_view() : path.substr(0, separator);

  // Read each named data file once: a file that names one dependency many
  // times must not multiply the memory it takes.
  std::map<std::string, Bytes, std::less<>> read_files;
  for (std::size_t i = 0; i < file.dependencies.size(); ++i) {
    const auto& dep = file.dependencies[i];
    if (dep.identifier == 0) {
      return Err(AttributeMountError::nonasset_dependency(i, dep.name));
    }
    if (!plain_file_name(dep.name)) {
      return quelt_error(AttributeError::dependency_binding(i));
    }
    if (read_files.count(dep.name) != 0) continue;
    const std::string dep_path =
        folder.empty() ? dep.name : fmt::format("{}\\{}", folder, dep.name);
    auto bytes = read_game_file(dep_path);
    if (!bytes.ok()) return Err(AttributeMountError::read(dep_path, std::move(bytes).error()));
    read_files.emplace(dep.name,
                       std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes).value()));
  }

  // Each dependency must be told apart from the others by identifier, name
  // and bound flag, so that it binds exactly one data file.
  {
    std::vector<std::pair<std::pair<std::uint64_t, std::string_view>, std::size_t>> bindings;
    bindings.reserve(file.dependencies.size());
    for (std::size_t i = 0; i < file.dependencies.size(); ++i) {
      bindings.push_back({{file.dependencies[i].identifier, file.dependencies[i].name}, i});
    }
    std::sort(bindings.begin(), bindings.end());
    std::optional<std::size_t> first_bad;
    for (std::size_t i = 1; i < bindings.size(); ++i) {
      if (bindings[i].first == bindings[i - 1].first) {
        const auto low = std::min(bindings[i].second, bindings[i - 1].second);
        if (!first_bad || low < *first_bad) first_bad = low;
      }
    }
    if (first_bad) return quelt_error(AttributeError::dependency_binding(*first_bad));
  }
  for (const auto& dep : file.dependencies) {
    db.pages.push_back({read_files.find(dep.name)->second});
  }

  return base::Ok{};
}

// Lays the pending classes and collections out as the database's sorted
// runs, and links each collection to its class and parent and each node to
// its definition.
void lay_out_records(
    std::map<std::uint64_t, PendingClass>& classes,
    std::map<std::pair<std::uint64_t, std::uint64_t>, PendingCollection>& collections,
    AttributeDatabaseShared& db) {
  for (auto& [key, pending] : classes) {
    sort_by_key(pending.definitions);
    sort_by_key(pending.layout_nodes);
    AttributeClassRecord record;
    record.key = key;
    record.definitions_begin = static_cast<std::uint32_t>(db.definition_keys.size());
    record.definitions_count = static_cast<std::uint32_t>(pending.definitions.size());
    for (const auto& [k, d] : pending.definitions) {
      db.definition_keys.push_back(k);
      db.definitions.push_back(d);
    }
    record.layout_begin = static_cast<std::uint32_t>(db.layout_keys.size());
    record.layout_count = static_cast<std::uint32_t>(pending.layout_nodes.size());
    for (const auto& [k, n] : pending.layout_nodes) {
      db.layout_keys.push_back(k);
      db.layout_nodes.push_back(n);
    }
    db.classes.push_back(record);
  }
  for (auto& [key, pending] : collections) {
    sort_by_key(pending.nodes);
    auto record = pending.record;
    record.nodes_begin = static_cast<std::uint32_t>(db.node_keys.size());
    record.nodes_count = static_cast<std::uint32_t>(pending.nodes.size());
    for (const auto& [k, n] : pending.nodes) {
      db.node_keys.push_back(k);
      db.nodes.push_back(n);
      record.key_filter |= AttributeCollectionRecord::filter_bit(k);
    }
    db.collections.push_back(record);
  }
  for (auto& record : db.collections) {
    const auto* cls = db.find_class(record.class_key);
    record.class_index = cls == nullptr ? 0 : static_cast<std::uint32_t>(cls - db.classes.data());
    if (record.parent_key != 0) {
      const auto* parent = db.find_collection(record.class_key, record.parent_key);
      if (parent != nullptr) {
        record.parent_index = static_cast<std::uint32_t>(parent - db.collections.data());
      }
    }
  }

  for (auto& record : db.collections) {
    const auto* cls = db.find_class(record.class_key);
    if (cls == nullptr) continue;  // reported by the collection check below
    for (std::uint32_t i = 0; i < record.nodes_count; ++i) {
      const std::uint32_t n = record.nodes_begin + i;
      if (const auto* def = db.find_definition(*cls, db.node_keys[n])) {
        db.nodes[n].definition_index = static_cast<std::uint32_t>(def - db.definitions.data());
      }
    }
  }
  for (const auto& cls : db.classes) {
    for (std::uint32_t i = 0; i < cls.layout_count; ++i) {
      const std::uint32_t n = cls.layout_begin + i;
      const auto* def = db.find_definition(cls, db.layout_keys[n]);
      db.layout_nodes[n].definition_index = static_cast<std::uint32_t>(def - db.definitions.data());
    }
  }
}

}  // namespace

MountResult mount_attribute_runtime(const ReadGameFile& read_game_file, std::string_view path,
                                    std::span<const std::uint64_t> class_keys) {
  auto db = std::make_shared<AttributeDatabaseShared>();

  auto file_bytes = read_game_file(path);
  if (!file_bytes.ok()) {
    return Err(AttributeMountError::read(std::string(path), std::move(file_bytes).error()));
  }
  db->pages.push_back(
      {std::make_shared<const std::vector<std::uint8_t>>(std::move(file_bytes).value())});
  const auto page0 = db->pages[0].view();

  auto parsed = formats::attrib::parse_attribute_database_file(page0);
  if (!parsed.ok()) return quelt_error(AttributeError::metadata(parsed.error()));
  const AttributeFile& file = *parsed;

  {
    auto pages_read = read_dependency_pages(read_game_file, path, file, *db);
    if (!pages_read.ok()) return Err(std::move(pages_read).error());
  }

  std::vector<std::size_t> lengths;
  std::vector<std::span<const std::uint8_t>> pages;
  for (const auto& p : db->pages) {
    lengths.push_back(p.bytes->size());
    pages.push_back(p.view());
  }
  auto fixups = formats::attrib::build_pointer_fixup_map(file, lengths);
  if (!fixups.ok()) return quelt_error(AttributeError::metadata(fixups.error()));
  db->fixups = std::move(fixups).value();

  std::vector<std::uint64_t> requested(class_keys.begin(), class_keys.end());
  std::sort(requested.begin(), requested.end());
  requested.erase(std::unique(requested.begin(), requested.end()), requested.end());
  const auto is_requested = [&](std::uint64_t key) {
    return std::binary_search(requested.begin(), requested.end(), key);
  };

  std::map<std::uint64_t, PendingClass> classes;
  std::map<std::pair<std::uint64_t, std::uint64_t>, PendingCollection> collections;
  for (const auto& entry : file.exports) {
    const int kind = formats::attrib::classify_attribute_export(entry);
    if (kind == 2) {
      const auto c = formats::attrib::read_collection_export(entry, page0);
      if (!c.ok()) return quelt_error(AttributeError::metadata(c.error()));
      db->collection_index.emplace_back(c->header.class_key, c->header.collection_key);
      if (!is_requested(c->header.class_key)) continue;
      auto added = add_collection(*c, collections);
      if (!added.ok()) return quelt_error(added.error());
    } else if (kind == 1) {
      db->exported_classes.push_back(entry.key);
      if (!is_requested(entry.key)) continue;
      auto added = add_class(entry, pages, db->fixups, classes);
      if (!added.ok()) return quelt_error(added.error());
    }
  }

  std::sort(db->exported_classes.begin(), db->exported_classes.end());
  db->exported_classes.erase(std::unique(db->exported_classes.begin(), db->exported_classes.end()),
                             db->exported_classes.end());
  std::sort(db->collection_index.begin(), db->collection_index.end());
  db->collection_index.erase(std::unique(db->collection_index.begin(), db->collection_index.end()),
                             db->collection_index.end());

  lay_out_records(classes, collections, *db);
  for (auto& record : db->collections) cache_slot_fixup(record.layout_slot, db->fixups);
  for (auto& node : db->nodes) cache_slot_fixup(node.stored_slot, db->fixups);
  db->index_pointer_words();

  auto checked = check_collections(*db);
  if (!checked.ok()) return quelt_error(checked.error());
  return AttributeDatabase(std::move(db));
}

}  // namespace tarvo2::core::assets::attributes
