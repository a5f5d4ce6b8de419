#include "lib/tarvo2-formats/testing/attrib_writer.hpp"

#include <algorithm>
#include <cstring>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::formats::testing {

namespace {

void append_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

AttribNodeSpec inline_node(std::uint64_t key, std::uint16_t type_index,
                           std::span<const std::uint8_t> value) {
  if (value.size() > 4) base::panic("an inline value holds at most four bytes");
  AttribNodeSpec n;
  n.key = key;
  n.type_index = type_index;
  n.flags = kNodeInline;
  for (std::size_t i = 0; i < value.size(); ++i) {
    n.word |= static_cast<std::uint32_t>(value[i]) << (24 - 8 * i);
  }
  return n;
}

AttribNodeSpec inline_u32_node(std::uint64_t key, std::uint16_t type_index, std::uint32_t value) {
  return inline_node(key, type_index, be32(value));
}

AttribNodeSpec pointer_node(std::uint64_t key, std::uint16_t type_index, AttribLocation target,
                            std::uint8_t flags) {
  AttribNodeSpec n;
  n.key = key;
  n.type_index = type_index;
  n.flags = flags;
  n.word = target.offset == 0 ? 1 : target.offset;  // any non-zero raw word
  n.target = target;
  return n;
}

AttribNodeSpec layout_node(std::uint64_t key, std::uint16_t type_index,
                           std::uint32_t layout_offset) {
  AttribNodeSpec n;
  n.key = key;
  n.type_index = type_index;
  n.flags = kNodeLayout;
  n.word = layout_offset;
  return n;
}

AttribWriter::AttribWriter() = default;

std::uint16_t AttribWriter::add_dependency(std::string name, std::uint64_t identifier) {
  dependencies_.emplace_back(std::move(name), identifier);
  std::vector<std::uint8_t> page = {'S', 't', 'r', 'E', 0, 0, 0, 0};
  dependency_pages_.push_back(std::move(page));
  return static_cast<std::uint16_t>(dependencies_.size());
}

std::vector<std::uint8_t>& AttribWriter::page_bytes(std::uint16_t page) {
  if (page == 0) return data_;
  if (page > dependency_pages_.size()) base::panic("no such page in the attribute writer");
  return dependency_pages_[page - 1];
}

std::uint32_t AttribWriter::page_base(std::uint16_t page) const {
  return page == 0 ? kDataStart : 0;
}

AttribLocation AttribWriter::append(std::uint16_t page, std::span<const std::uint8_t> bytes,
                                    std::uint32_t align) {
  auto& out = page_bytes(page);
  const std::uint32_t base = page_base(page);
  while ((base + out.size()) % align != 0) out.push_back(0);
  const AttribLocation at{page, static_cast<std::uint32_t>(base + out.size())};
  append_bytes(out, bytes);
  return at;
}

AttribLocation AttribWriter::append_zeros(std::uint16_t page, std::uint32_t count,
                                          std::uint32_t align) {
  const std::vector<std::uint8_t> zeros(count, 0);
  return append(page, zeros, align);
}

AttribLocation AttribWriter::append_text(std::uint16_t page, std::string_view text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return append(page, bytes, 1);
}

AttribLocation AttribWriter::append_array(std::uint16_t page, std::uint16_t count,
                                          std::uint16_t element_size,
                                          std::span<const std::uint8_t> elements,
                                          bool elements_at_16) {
  std::vector<std::uint8_t> block;
  append_be(block, 0, 2);
  append_be(block, count, 2);
  append_be(block, element_size, 2);
  append_be(block, elements_at_16 ? 0x8000 : 0, 2);
  if (elements_at_16) block.resize(16, 0);
  append_bytes(block, elements);
  return append(page, block, 4);
}

void AttribWriter::patch(AttribLocation at, std::span<const std::uint8_t> bytes) {
  auto& out = page_bytes(at.page);
  const std::uint32_t base = page_base(at.page);
  if (at.offset < base || at.offset - base + bytes.size() > out.size()) {
    base::panic("attribute writer patch outside the written bytes");
  }
  std::copy(bytes.begin(), bytes.end(), out.begin() + (at.offset - base));
}

void AttribWriter::put_u32(AttribLocation at, std::uint32_t value) { patch(at, be32(value)); }

void AttribWriter::relocate(AttribLocation word, AttribLocation target) {
  attrib::AttributePointerEntry e;
  e.fixup_offset = word.offset;
  e.kind = static_cast<std::uint16_t>(attrib::AttributePointerKind::kRelocate);
  e.page = target.page;
  e.value = target.offset;
  fixups_.push_back({word.page, e});
}

void AttribWriter::null_fixup(AttribLocation word) {
  attrib::AttributePointerEntry e;
  e.fixup_offset = word.offset;
  e.kind = static_cast<std::uint16_t>(attrib::AttributePointerKind::kNull);
  fixups_.push_back({word.page, e});
}

void AttribWriter::external_fixup(AttribLocation word, std::uint16_t page, std::uint64_t value) {
  attrib::AttributePointerEntry e;
  e.fixup_offset = word.offset;
  e.kind = static_cast<std::uint16_t>(attrib::AttributePointerKind::kExternal);
  e.page = page;
  e.value = value;
  fixups_.push_back({word.page, e});
}

void AttribWriter::raw_fixup(std::uint16_t page, attrib::AttributePointerEntry entry) {
  fixups_.push_back({page, entry});
}

std::uint32_t AttribWriter::add_class(std::uint64_t class_key,
                                      const std::vector<AttribDefinitionSpec>& defs,
                                      std::uint16_t table_page) {
  std::vector<std::uint8_t> table;
  for (const auto& d : defs) {
    append_be(table, d.key, 8);
    append_be(table, d.type_key, 8);
    append_be(table, d.layout_offset, 2);
    append_be(table, d.size, 2);
    append_be(table, d.word, 2);
    table.push_back(d.flags);
    table.push_back(d.byte);
  }
  const AttribLocation table_at = append(table_page, table, 8);
  std::vector<std::uint8_t> payload;
  append_be(payload, class_key, 8);
  append_be(payload, 0, 4);
  append_be(payload, defs.size(), 4);
  append_be(payload, table_at.offset, 4);
  payload.resize(40, 0);
  const std::uint32_t x = add_export(class_key, attrib::kClassExportType, payload);
  relocate({0, x + 16}, table_at);
  return x;
}

std::uint32_t AttribWriter::add_class_as(std::uint64_t export_key, std::uint64_t stored_key,
                                         const std::vector<AttribDefinitionSpec>& defs) {
  const std::uint32_t x = add_class(stored_key, defs);
  exports_.back().key = export_key;
  return x;
}

AttribWrittenCollection AttribWriter::add_collection(const AttribCollectionSpec& spec) {
  std::vector<std::uint8_t> payload;
  append_be(payload, spec.collection, 8);
  append_be(payload, spec.class_key, 8);
  append_be(payload, spec.parent, 8);
  append_be(payload, 0, 8);
  append_be(payload, spec.nodes.size(), 4);
  append_be(payload, 0, 2);
  append_be(payload, spec.type_keys.size(), 2);
  append_be(payload, spec.layout_word != 0 || !spec.layout ? spec.layout_word : 1, 4);
  append_be(payload, 0, 4);
  for (const auto k : spec.type_keys) append_be(payload, k, 8);
  for (const auto& n : spec.nodes) {
    append_be(payload, n.key, 8);
    append_be(payload, n.word, 4);
    append_be(payload, n.type_index, 2);
    payload.push_back(n.flags);
    payload.push_back(n.byte);
  }
  AttribWrittenCollection written;
  written.export_offset = add_export(spec.collection, attrib::kCollectionExportType, payload);
  written.type_count = static_cast<std::uint16_t>(spec.type_keys.size());
  if (spec.layout) relocate(written.layout_slot(), *spec.layout);
  for (std::size_t i = 0; i < spec.nodes.size(); ++i) {
    const auto& n = spec.nodes[i];
    if (n.target) relocate(written.node_word(i), *n.target);
    if (n.null_fixup) null_fixup(written.node_word(i));
  }
  return written;
}

std::uint32_t AttribWriter::add_export(std::uint64_t key, std::uint64_t type_key,
                                       std::span<const std::uint8_t> payload) {
  const AttribLocation at = append(0, payload, 8);
  attrib::AttributeExport e;
  e.key = key;
  e.type_key = type_key;
  e.size = static_cast<std::uint32_t>(payload.size());
  e.offset = at.offset;
  exports_.push_back(e);
  return at.offset;
}

AttribFiles AttribWriter::build() const {
  AttribFiles files;
  auto& out = files.database;

  std::vector<std::uint8_t> vers;
  append_be(vers, version_, 8);
  append_bytes(out, write_chunk("Vers", vers));
  append_bytes(out, write_chunk("DatN", data_));

  std::vector<std::uint8_t> dep;
  const std::uint64_t n = dependencies_.size() + 1;
  append_be(dep, n, 8);
  append_be(dep, self_identifier_, 8);
  for (const auto& d : dependencies_) append_be(dep, d.second, 8);
  std::vector<std::uint8_t> names;
  std::vector<std::uint32_t> name_offsets;
  name_offsets.push_back(0);
  append_bytes(names, std::span(reinterpret_cast<const std::uint8_t*>("self.qlt"), 9));
  for (const auto& d : dependencies_) {
    name_offsets.push_back(static_cast<std::uint32_t>(names.size()));
    names.insert(names.end(), d.first.begin(), d.first.end());
    names.push_back(0);
  }
  for (const auto o : name_offsets) append_be(dep, o, 4);
  append_bytes(dep, names);
  append_bytes(out, write_chunk("DepN", dep));

  std::vector<std::uint8_t> exp;
  append_be(exp, exports_.size(), 8);
  for (const auto& e : exports_) {
    append_be(exp, e.key, 8);
    append_be(exp, e.type_key, 8);
    append_be(exp, e.size, 4);
    append_be(exp, e.offset, 4);
  }
  append_bytes(out, write_chunk("ExpN", exp));

  // Fix-ups grouped by page in page order, each group after its page select.
  std::vector<Fixup> sorted = fixups_;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Fixup& a, const Fixup& b) { return a.page < b.page; });
  std::vector<std::uint8_t> ptr;
  std::optional<std::uint16_t> current;
  for (const auto& f : sorted) {
    if (current != f.page) {
      append_be(ptr, 0, 4);
      append_be(ptr, static_cast<std::uint16_t>(attrib::AttributePointerKind::kSelectPage), 2);
      append_be(ptr, f.page, 2);
      append_be(ptr, 0, 8);
      current = f.page;
    }
    append_be(ptr, f.entry.fixup_offset, 4);
    append_be(ptr, f.entry.kind, 2);
    append_be(ptr, f.entry.page, 2);
    append_be(ptr, f.entry.value, 8);
  }
  ptr.resize(ptr.size() + 24, 0);  // terminator: kind 0, zero words
  append_bytes(out, write_chunk("PtrN", ptr));
  append_bytes(out, write_chunk("EndC", {}));

  for (std::size_t i = 0; i < dependencies_.size(); ++i) {
    auto page = dependency_pages_[i];
    const auto size = static_cast<std::uint32_t>(page.size());
    for (int k = 0; k < 4; ++k) page[4 + k] = static_cast<std::uint8_t>(size >> (24 - 8 * k));
    files.data_files.emplace_back(dependencies_[i].first, std::move(page));
  }
  return files;
}

std::vector<std::uint8_t> write_string_table(const std::vector<std::string>& texts) {
  std::vector<std::uint8_t> payload;
  for (const auto& t : texts) {
    payload.insert(payload.end(), t.begin(), t.end());
    payload.push_back(0);
  }
  return write_chunk("StrE", payload);
}

std::vector<std::uint8_t> write_chunk(std::string_view tag, std::span<const std::uint8_t> payload,
                                      std::optional<std::uint32_t> size) {
  if (tag.size() != 4) base::panic("a chunk tag has four letters");
  std::vector<std::uint8_t> out(tag.begin(), tag.end());
  append_be(out, size.value_or(static_cast<std::uint32_t>(payload.size() + 8)), 4);
  append_bytes(out, payload);
  return out;
}

}  // namespace tarvo2::formats::testing
