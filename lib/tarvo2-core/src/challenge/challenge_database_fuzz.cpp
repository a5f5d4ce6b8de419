// Challenge databases come from the user's disk and from downloadable
// content: a database file and its data file must either fail to load with a
// message or load into a database that answers every lookup and read without
// a crash, an out-of-bounds read or a hang; so must the pair joined with
// itself. The input is a 4-byte big-endian
// length, that many bytes of database file, and the data file's bytes, which
// are served under every dependency name the database file lists.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-core/src/challenge/challenge_attribute_key_sets.hpp"
#include "lib/tarvo2-core/src/challenge/challenge_attribute_loading.hpp"
#include "lib/tarvo2-core/src/challenge/challenge_attribute_reads.hpp"
#include "lib/tarvo2-formats/src/attrib/attribute_file.hpp"
#include "lib/tarvo2-formats/src/attrib/attribute_merge.hpp"
#include "lib/tarvo2-formats/src/mount/archive_table_set.hpp"

namespace {

using namespace tarvo2::core::challenge;

struct CountingVisitor : ChallengeAttributeVisitor {
  std::uint64_t visit_text(std::string_view text) override { return text.size(); }
  std::uint64_t visit_word(std::uint32_t word) override { return word; }
  std::uint64_t visit_bytes(std::vector<std::uint8_t> bytes,
                            std::vector<ChallengeValueString> strings) override {
    return bytes.size() + strings.size();
  }
  std::uint64_t visit_array(std::uint16_t count, std::uint16_t, std::vector<std::uint8_t> bytes,
                            std::vector<ChallengeValueString> strings) override {
    return count + bytes.size() + strings.size();
  }
};

void read_attribute(const ChallengeAttributeDatabase& db, std::uint64_t class_key,
                    std::uint64_t collection, std::uint64_t attribute) {
  CountingVisitor visitor;
  (void)visit_challenge_attribute(db, class_key, collection, attribute, visitor);
  const auto handle = find_challenge_attribute(db, class_key, collection, attribute);
  if (!handle) return;
  const std::uint32_t count = challenge_attribute_count(*handle);
  for (std::uint32_t i = 0; i < 3 && i <= count; ++i) {
    (void)locate_challenge_attribute_value(*handle, i);
    (void)read_challenge_attribute_string(*handle, i);
    (void)read_challenge_attribute_bytes(*handle, i);
    (void)read_challenge_attribute_key_pair(*handle, i);
  }
  (void)challenge_attribute_array_location(*handle);
  (void)read_challenge_attribute_blob(*handle);
}

void read_everything(const ChallengeAttributeDatabase& db) {
  std::size_t budget = 4000;
  for (const auto& [key, record] : db.collections) {
    for (std::uint32_t slot = 0; slot < 4; ++slot) {
      (void)read_challenge_record_u8(db, key.class_key, key.collection_key, slot * 3);
      (void)read_challenge_record_u32(db, key.class_key, key.collection_key, slot);
      (void)read_challenge_record_string(db, key.class_key, key.collection_key, slot);
    }
    const auto cls = db.classes.find(key.class_key);
    if (cls == db.classes.end()) continue;
    for (const auto& [attribute, definition] : cls->second.definitions.items()) {
      if (budget-- == 0) return;
      read_attribute(db, key.class_key, key.collection_key, attribute);
    }
  }
  for (const auto& [class_key, record] : db.classes) {
    (void)challenge_class_collections(db, class_key);
    (void)build_challenge_key_set(db, class_key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::size_t split = (std::size_t{data[0]} << 24 | std::size_t{data[1]} << 16 |
                             std::size_t{data[2]} << 8 | std::size_t{data[3]}) %
                            (size - 4 + 1);
  const std::span<const std::uint8_t> database(data + 4, split);
  const std::span<const std::uint8_t> data_file(data + 4 + split, size - 4 - split);

  tarvo2::formats::mount::ArchiveTableSet files;
  files.install_replacement_file("data\\db\\f.qlt", {database.begin(), database.end()});
  if (auto parsed = tarvo2::formats::attrib::parse_attribute_database_file(database)) {
    for (const auto& dependency : parsed->dependencies) {
      files.install_replacement_file("data\\db\\" + dependency.name,
                                     {data_file.begin(), data_file.end()});
    }
  }
  const std::vector<std::string> paths = {"data\\db\\f.qlt"};
  auto built = build_challenge_database(files, paths);

  // The pair joined with itself, as a split skater database is, and read back.
  auto merged = tarvo2::formats::attrib::merge_attribute_databases({database, data_file},
                                                           {database, data_file}, "m.qlt", "m.bin");
  if (merged) {
    tarvo2::formats::mount::ArchiveTableSet joined;
    joined.install_replacement_file("data\\db\\m.qlt", std::move(merged->database));
    joined.install_replacement_file("data\\db\\m.bin", std::move(merged->data));
    if (auto db = build_challenge_database(joined, std::vector<std::string>{"data\\db\\m.qlt"})) {
      read_everything(*db);
    }
  }
  if (!built) return 0;
  read_everything(*built);

  // The same bytes as a block built in memory, its pointers taken from the
  // data file's words.
  ChallengeValueBlock block;
  block.bytes.assign(database.begin(), database.end());
  for (std::size_t i = 0; i + 8 <= data_file.size() && i < 256; i += 8) {
    const auto word = [&](std::size_t at) {
      return std::uint32_t{data_file[at]} << 24 | std::uint32_t{data_file[at + 1]} << 16 |
             std::uint32_t{data_file[at + 2]} << 8 | std::uint32_t{data_file[at + 3]};
    };
    block.pointers.emplace_back(word(i) % 4096, word(i + 4) % 4096);
    block.values.emplace_back(data_file[i], word(i + 4) % 4096);
  }
  const auto entries = add_challenge_data_page(*built, block);
  if (!entries) return 0;
  const ChallengeAttributeDefinition definition{.element_size = 8};
  for (const auto& entry : *entries) {
    ChallengeAttributeHandle handle;
    handle.database = &*built;
    handle.definition = &definition;
    handle.entry = entry;
    (void)challenge_attribute_count(handle);
    (void)read_challenge_attribute_string(handle, 1);
    (void)read_challenge_attribute_bytes(handle, 0);
    (void)read_challenge_attribute_blob(handle);
  }
  return 0;
}
