// Attribute database files come from the user's disk and from downloadable
// content: every table and export must be rejected cleanly, never read out of
// bounds. The input is one database file; its dependencies are served from
// slices of the same bytes, so that mounting and reads over hostile pages are
// exercised as well as the table parser.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-formats/src/attrib/attribute_file.hpp"

namespace {

using namespace tarvo2::formats;

void read_exports(const AttributeFile& file, std::span<const std::uint8_t> bytes) {
  std::vector<std::size_t> lengths = {bytes.size()};
  std::vector<std::span<const std::uint8_t>> pages = {bytes};
  for (std::size_t i = 0; i < file.dependencies.size(); ++i) {
    // Each dependency page is a suffix of the input.
    const std::size_t start = (i * 7) % (bytes.size() + 1);
    pages.push_back(bytes.subspan(start));
    lengths.push_back(bytes.size() - start);
  }
  auto fixups = build_pointer_fixup_map(file, lengths);
  for (const auto& e : file.exports) {
    switch (classify_attribute_export(e)) {
      case 0:
        (void)read_summary_export(e, bytes);
        break;
      case 1:
        (void)read_class_export(e, bytes);
        if (fixups.ok()) {
          auto table = read_class_definitions(e, pages, *fixups);
          if (table.ok()) {
            for (std::size_t i = 0; i < table->count(); ++i) (void)table->at(i);
          }
        }
        break;
      case 2: {
        auto collection = read_collection_export(e, bytes);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)read_string_table(bytes);
  auto file = parse_attribute_database_file(bytes);
  if (!file.ok()) {
    (void)file.error().message();
    return 0;
  }
  read_exports(*file, bytes);
  return 0;
}
