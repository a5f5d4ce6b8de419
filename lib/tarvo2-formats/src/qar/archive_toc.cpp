#include "lib/tarvo2-formats/src/qar/archive_toc.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/ascii_case.hpp"
#include "lib/tarvo2-base/src/byte_hash.hpp"
#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"

namespace tarvo2::formats::qar {

namespace {

using base::Err;
using base::load_u16_be;
using base::load_u32_be;
using base::load_u64_be;
using Bytes = std::span<const std::uint8_t>;
using Error = ArchiveTocError;

template <typename V>
base::ErrValue<ArchiveTocError> fail(V v) {
  return Err(ArchiveTocError{std::move(v)});
}

// A big-endian unsigned number of `width` (1 to 8) bytes at `at`.
std::uint64_t load_be_n(Bytes bytes, std::size_t at, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v = (v << 8) | bytes[at + i];
  return v;
}

// Bytes up to the first zero (or all of them), as text with `/` kept.
std::string_view until_zero(Bytes bytes) {
  const auto* begin = reinterpret_cast<const char*>(bytes.data());
  const auto* zero = static_cast<const char*>(std::memchr(begin, 0, bytes.size()));
  return std::string_view(begin,
                          zero != nullptr ? static_cast<std::size_t>(zero - begin) : bytes.size());
}

std::string backslashed(std::string text) {
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

base::Result<ArchiveToc, Error> parse_qos4(Bytes bytes) {
  ArchiveToc toc;
  toc.kind = ArchiveTocKind::kQos4;
  toc.header_value = base::load_u32_le(bytes, 4);
  const std::uint32_t count = load_u32_be(bytes, 8);
  const std::uint64_t length = load_u32_be(bytes, 12);
  if (length < 16 || length > bytes.size()) {
    return fail(Error::HeaderOutsideFile{length, bytes.size()});
  }
  if (length < 16 + 16 * std::uint64_t{count}) return fail(Error::EntryTableOverflow{});
  toc.table_length = length;
  toc.entries.reserve(count);  // bounded: the records fit in the bytes given
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = 16 + 16 * std::size_t{i};
    const std::uint64_t stored = load_u32_be(bytes, at + 4);
    const std::uint64_t unpacked = load_u32_be(bytes, at + 8);
    toc.entries.push_back(ArchiveTocEntry{load_u32_be(bytes, at + 12), load_u32_be(bytes, at),
                                          stored, unpacked == 0 ? stored : unpacked, i});
  }
  std::stable_sort(
      toc.entries.begin(), toc.entries.end(),
      [](const ArchiveTocEntry& a, const ArchiveTocEntry& b) { return *a.hash() < *b.hash(); });
  return toc;
}

base::Result<ArchiveToc, Error> parse_named(Bytes bytes) {
  ArchiveToc toc;
  toc.kind = ArchiveTocKind::kQar;
  const std::uint8_t width_char = bytes[3];
  std::uint8_t width = 0;
  if (width_char == '4' || width_char == 'F') {
    width = 4;
  } else if (width_char >= '1' && width_char <= '9') {
    width = static_cast<std::uint8_t>(width_char - '0');
  } else {
    return fail(Error::UnsupportedNamedWidth{width_char});
  }
  toc.named_width = width;
  toc.header_value = base::load_u32_le(bytes, 4);
  const std::uint32_t count = load_u32_be(bytes, 8);
  const std::uint64_t length = load_u32_be(bytes, 12);
  if (length < 16 || length > bytes.size()) {
    return fail(Error::HeaderOutsideFile{length, bytes.size()});
  }
  toc.table_length = length;
  const std::size_t size_width = std::min<std::size_t>(width, 4);
  std::size_t pos = 16;
  // Every record takes at least three bytes, so a hostile count runs out of
  // table long before it could exhaust memory.
  for (std::uint32_t i = 0; i < count; ++i) {
    if (width == 9) return fail(Error::UnsupportedNamedWidth{9});
    if (pos > bytes.size() || bytes.size() - pos < width + size_width) {
      return fail(Error::EntryTableOverflow{});
    }
    const std::uint64_t offset = load_be_n(bytes, pos, width);
    const std::uint64_t stored = load_be_n(bytes, pos + width, size_width);
    const std::size_t name_at = pos + width + size_width;
    if (name_at >= length) return fail(Error::EntryTableOverflow{});
    const Bytes rest = bytes.subspan(name_at, static_cast<std::size_t>(length) - name_at);
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(rest.data(), 0, rest.size()));
    if (zero == nullptr) return fail(Error::UnterminatedName{i});
    const auto name_len = static_cast<std::size_t>(zero - rest.data());
    std::string name = base::decode_utf8_lossy(
        std::string_view(reinterpret_cast<const char*>(rest.data()), name_len));
    toc.entries.push_back(ArchiveTocEntry{std::move(name), offset, stored, stored, i});
    pos = name_at + name_len + 1;
  }
  return toc;
}

base::Result<ArchiveToc, Error> parse_kq(Bytes bytes) {
  if (bytes.size() < 48) return fail(Error::TruncatedHeader{});
  ArchiveToc toc;
  toc.kind = ArchiveTocKind::kKq;
  toc.kq_value = load_u16_be(bytes, 2);
  const std::uint32_t count = load_u32_be(bytes, 4);
  toc.kq_flags = load_u32_be(bytes, 8);
  const std::uint64_t names_at = load_u32_be(bytes, 12);
  const std::uint64_t length = names_at + load_u32_be(bytes, 16);
  if (length > bytes.size()) return fail(Error::HeaderOutsideFile{length, bytes.size()});
  if (length > 0xFFFFFFFFu) return fail(Error::IntegerOverflow{});
  const std::uint8_t name_width = bytes[20];
  const std::uint8_t folder_width = bytes[21];
  const std::uint16_t folder_count = load_u16_be(bytes, 22);
  toc.header_value =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(load_u64_be(bytes, 24), 0xFFFFFFFFu));
  toc.table_length = length;
  if (name_width < 2) return fail(Error::EntryTableOverflow{});

  const std::uint64_t record = (toc.kq_flags & 0x00010000u) != 0 ? 20 : 16;
  const unsigned unit_shift = (toc.kq_flags & 0x00000200u) != 0 ? 6 : 4;
  const std::uint64_t size = bytes.size();
  std::vector<std::uint16_t> folder_of;
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t at = 48 + record * i;
    if (at + record > size) return fail(Error::TruncatedHeader{});
    const auto a = static_cast<std::size_t>(at);
    const std::uint64_t offset = std::uint64_t{load_u32_be(bytes, a)} << unit_shift;
    const std::uint64_t unpacked = load_u32_be(bytes, a + 4);
    const std::uint64_t stored = load_u32_be(bytes, a + 8);
    const std::uint64_t name_at = names_at + std::uint64_t{name_width} * i;
    if (name_at + name_width > size) return fail(Error::EntryTableOverflow{});
    const auto n = static_cast<std::size_t>(name_at);
    folder_of.push_back(load_u16_be(bytes, n));
    names.push_back(
        backslashed(base::decode_utf8_lossy(until_zero(bytes.subspan(n + 2, name_width - 2u)))));
    toc.entries.push_back(
        ArchiveTocEntry{std::string(), offset, stored, unpacked == 0 ? stored : unpacked, i});
  }

  const std::uint64_t folders_at =
      (names_at + std::uint64_t{name_width} * count + 15) & ~std::uint64_t{15};
  std::vector<std::string> folders;
  for (std::uint16_t j = 0; j < folder_count; ++j) {
    const std::uint64_t at = folders_at + std::uint64_t{folder_width} * j;
    if (at + folder_width > size) return fail(Error::EntryTableOverflow{});
    folders.push_back(backslashed(base::decode_utf8_lossy(
        until_zero(bytes.subspan(static_cast<std::size_t>(at), folder_width)))));
  }

  for (std::size_t i = 0; i < toc.entries.size(); ++i) {
    const std::uint16_t folder = folder_of[i];
    if (folder < folders.size() && !folders[folder].empty()) {
      toc.entries[i].key = folders[folder] + "\\" + names[i];
    } else {
      toc.entries[i].key = std::move(names[i]);
    }
  }
  return toc;
}

}  // namespace

std::string ArchiveTocError::message() const {
  struct Visitor {
    std::string operator()(const TruncatedHeader&) const { return "TruncatedHeader"; }
    std::string operator()(const UnknownMagic& e) const {
      return fmt::format("UnknownMagic([{}, {}, {}, {}])", e.magic[0], e.magic[1], e.magic[2],
                         e.magic[3]);
    }
    std::string operator()(const UnsupportedNamedWidth& e) const {
      return fmt::format("UnsupportedNamedWidth({})", e.width);
    }
    std::string operator()(const HeaderOutsideFile& e) const {
      return fmt::format("HeaderOutsideFile {{ declared: {}, actual: {} }}", e.declared, e.actual);
    }
    std::string operator()(const EntryTableOverflow&) const { return "EntryTableOverflow"; }
    std::string operator()(const UnterminatedName& e) const {
      return fmt::format("UnterminatedName {{ entry: {} }}", e.entry);
    }
    std::string operator()(const IntegerOverflow&) const { return "IntegerOverflow"; }
  };
  return std::visit(Visitor{}, value);
}

std::uint32_t archive_name_hash(std::string_view path) {
  return base::fold33(5381, path, [](char c) { return static_cast<unsigned char>(c); });
}

base::Result<ArchiveToc, ArchiveTocError> parse_archive_toc(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 16) return fail(Error::TruncatedHeader{});
  if (std::memcmp(bytes.data(), "Qos4", 4) == 0) return parse_qos4(bytes);
  if (std::memcmp(bytes.data(), "QAR", 3) == 0) return parse_named(bytes);
  if (std::memcmp(bytes.data(), "KQ", 2) == 0) return parse_kq(bytes);
  return fail(Error::UnknownMagic{{bytes[0], bytes[1], bytes[2], bytes[3]}});
}

std::optional<std::uint64_t> archive_header_length(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 20 || bytes[0] != 'K' || bytes[1] != 'Q') return std::nullopt;
  return std::uint64_t{load_u32_be(bytes, 12)} + load_u32_be(bytes, 16);
}

const ArchiveTocEntry* find_archive_entry_by_name(const ArchiveToc& toc, std::string_view name) {
  for (const auto& entry : toc.entries) {
    const std::string* entry_name = entry.name();
    if (entry_name != nullptr && base::ascii_equals_ignore_case(*entry_name, name)) return &entry;
  }
  return nullptr;
}

const ArchiveTocEntry* find_archive_entry_by_hash(const ArchiveToc& toc, std::uint32_t hash) {
  for (const auto& entry : toc.entries) {
    if (entry.hash() != nullptr && *entry.hash() == hash) return &entry;
  }
  return nullptr;
}

}  // namespace tarvo2::formats::qar