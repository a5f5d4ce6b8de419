// Attribute database files come from the user's disk and from downloadable
// content: every table and export must be rejected cleanly, never read out of
// bounds, and a database that mounts must answer every read without a crash
// or a hang. The input is one database file; its data files are served from
// slices of the same bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime_array_length.hpp"
#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime_mounted.hpp"
#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime_reference_arrays.hpp"
#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime_references.hpp"
#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime_typed.hpp"
#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime_vector_arrays.hpp"
#include "lib/tarvo2-formats/src/attrib/attribute_file.hpp"

namespace {

using namespace tarvo2::formats;

void read_exports(const attrib::AttributeFile& file, std::span<const std::uint8_t> bytes) {
  std::vector<std::size_t> lengths = {bytes.size()};
  std::vector<std::span<const std::uint8_t>> pages = {bytes};
  for (std::size_t i = 0; i < file.dependencies.size(); ++i) {
    // Each dependency page is a suffix of the input.
    const std::size_t start = (i * 7) % (bytes.size() + 1);
    pages.push_back(bytes.subspan(start));
    lengths.push_back(bytes.size() - start);
  }
  auto fixups = attrib::build_pointer_fixup_map(file, lengths);
  for (const auto& e : file.exports) {
    switch (attrib::classify_attribute_export(e)) {
      case 0:
        (void)attrib::read_summary_export(e, bytes);
        break;
      case 1:
        (void)attrib::read_class_export(e, bytes);
        if (fixups.ok()) {
          auto table = attrib::read_class_definitions(e, pages, *fixups);
          if (table.ok()) {
            for (std::size_t i = 0; i < table->count(); ++i) (void)table->at(i);
          }
        }
        break;
      case 2: {
        auto collection = attrib::read_collection_export(e, bytes);
        if (collection.ok()) {
          for (std::size_t i = 0; i < collection->header.type_count; ++i) {
            (void)collection->type_key(i);
          }
          for (std::size_t i = 0; i < collection->header.node_count; ++i) {
            (void)collection->node(i);
          }
        }
        break;
      }
      default:
        break;
    }
  }
}

namespace attrs = tarvo2::core::assets::attributes;

// Every read the runtime offers, on every key the mounted collections and
// classes know, bounded so that one input stays fast.
void read_everything(const attrs::AttributeDatabase& db) {
  std::size_t budget = 4000;
  for (const auto& c : db->collections) {
    const auto ref = attrs::collection_ref(db, c.class_key, c.collection_key);
    (void)attrs::read_layout_field(ref, 0, 4);
    (void)attrs::read_layout_text(ref, 0);
    (void)attrs::read_attribute_bytes32(ref);
    const auto& cls = db->classes[c.class_index];
    std::vector<std::uint64_t> keys(db->node_keys.begin() + c.nodes_begin,
                                    db->node_keys.begin() + c.nodes_begin + c.nodes_count);
    keys.insert(keys.end(), db->layout_keys.begin() + cls.layout_begin,
                db->layout_keys.begin() + cls.layout_begin + cls.layout_count);
    for (const auto key : keys) {
      if (budget-- == 0) return;
      (void)attrs::lookup_resolved_attribute(ref, key);
      (void)attrs::read_attribute_u32(ref, key);
      (void)attrs::read_attribute_array_length(ref, key);
      (void)attrs::read_refspec_collection(ref, key);
      (void)attrs::read_attribute_reference_array(ref, key, false);
      (void)attrs::read_attribute_reference_array(ref, key, true);
      auto lookup = attrs::lookup_attribute(ref, key);
      if (lookup.ok() && lookup->has_value()) {
        const auto type = (*lookup)->node->type_key;
        (void)attrs::resolve_attribute_view(ref, **lookup, key,
                                            attrs::AttributeReadRequest::text());
        (void)attrs::resolve_attribute_view(ref, **lookup, key,
                                            attrs::AttributeReadRequest::range(1, 2));
        if (const auto* def = db->find_definition(cls, key)) {
          (void)attrs::read_attribute_array(ref, key, 1, type, def->size,
                                            attrs::AttributeReadRequest::whole());
          (void)attrs::read_attribute_array(ref, key, 0, type, def->size,
                                            attrs::AttributeReadRequest::range(0, 8));
        }
      }
    }
  }
}

void mount_and_read(const attrib::AttributeFile& file, std::span<const std::uint8_t> bytes) {
  std::vector<std::uint64_t> classes;
  for (const auto& e : file.exports) {
    if (attrib::classify_attribute_export(e) == 1) classes.push_back(e.key);
  }
  const attrs::ReadGameFile read =
      [&](std::string_view path) -> tarvo2::base::Result<std::vector<std::uint8_t>, std::string> {
    if (path == "db\\t.qlt") return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    // A data file is a suffix of the input chosen by its name.
    const std::size_t start = path.size() * 13 % (bytes.size() + 1);
    return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                     bytes.end());
  };
  auto db = attrs::mount_attribute_runtime(read, "db\\t.qlt", classes);
  if (!db.ok()) {
    (void)db.error().message();
    return;
  }
  read_everything(*db);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)attrib::read_string_table(bytes);
  auto file = attrib::parse_attribute_database_file(bytes);
  if (!file.ok()) {
    (void)file.error().message();
    return 0;
  }
  read_exports(*file, bytes);
  mount_and_read(*file, bytes);
  return 0;
}
