#include "lib/tarvo2-formats/testing/qar_writer.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>

#include "lib/tarvo2-formats/src/qar/archive_toc.hpp"
#include "lib/tarvo2-formats/src/qar/qar_archive.hpp"
#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/vlorex_encoder.hpp"

namespace tarvo2::formats::testing {

namespace {

using Bytes = std::vector<std::uint8_t>;

void pad_to(Bytes& out, std::size_t alignment) {
  while (out.size() % alignment != 0) out.push_back(0);
}

void put_text(Bytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

void put_header_value(Bytes& out, std::uint32_t v) {
  // Kept as it stands in the file, so written in the host's order.
  append_le(out, v, 4);
}

// Appends each entry's stored bytes at `alignment` and returns their offsets.
std::vector<std::uint64_t> put_payloads(Bytes& out, std::span<const QarFixtureEntry> entries,
                                        std::size_t alignment) {
  std::vector<std::uint64_t> offsets;
  for (const auto& e : entries) {
    pad_to(out, alignment);
    offsets.push_back(out.size());
    out.insert(out.end(), e.stored.begin(), e.stored.end());
  }
  return offsets;
}

WrittenQar write_qos4(std::span<const QarFixtureEntry> entries, const QarWriterOptions& options) {
  Bytes out;
  put_text(out, "Qos4");
  put_header_value(out, options.header_value);
  const std::size_t table = 16 + 16 * entries.size();
  append_be(out, entries.size(), 4);
  append_be(out, table, 4);
  out.resize(table);
  const auto offsets = put_payloads(out, entries, 16);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    const std::size_t at = 16 + 16 * i;
    store_be(out, at, offsets[i], 4);
    store_be(out, at + 4, e.stored.size(), 4);
    store_be(out, at + 8, e.unpacked_size, 4);
    store_be(out, at + 12, e.hash.value_or(qar::archive_name_hash(e.name)), 4);
  }
  return {std::move(out), table};
}

WrittenQar write_named(std::span<const QarFixtureEntry> entries, const QarWriterOptions& options) {
  const char c = options.width_char;
  const int width = (c == 'F') ? 4 : (c >= '1' && c <= '9') ? c - '0' : 4;
  const int size_width = std::min(width, 4);
  std::size_t table = 16;
  for (const auto& e : entries)
    table += static_cast<std::size_t>(width + size_width) + e.name.size() + 1;
  Bytes out;
  put_text(out, "QAR");
  out.push_back(static_cast<std::uint8_t>(c));
  put_header_value(out, options.header_value);
  append_be(out, entries.size(), 4);
  append_be(out, table, 4);
  out.resize(table);
  const auto offsets = put_payloads(out, entries, 16);
  std::size_t at = 16;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    store_be(out, at, offsets[i], width);
    store_be(out, at + static_cast<std::size_t>(width), entries[i].stored.size(), size_width);
    at += static_cast<std::size_t>(width + size_width);
    std::memcpy(out.data() + at, entries[i].name.data(), entries[i].name.size());
    at += entries[i].name.size() + 1;
  }
  return {std::move(out), table};
}

WrittenQar write_kq(std::span<const QarFixtureEntry> entries, const QarWriterOptions& options) {
  const std::size_t record = (options.kq_flags & 0x10000) != 0 ? 20 : 16;
  const unsigned shift = (options.kq_flags & 0x200) != 0 ? 6 : 4;
  // Split names at their last backslash into a folder and a file name.
  std::vector<std::string> folders;
  std::vector<std::pair<std::uint16_t, std::string>> names;
  std::size_t name_width = 2;
  std::size_t folder_width = 1;
  for (const auto& e : entries) {
    const std::size_t cut = e.name.rfind('\\');
    std::uint16_t folder = 0xFFFF;
    std::string file = e.name;
    if (cut != std::string::npos) {
      const std::string dir = e.name.substr(0, cut);
      file = e.name.substr(cut + 1);
      auto it = std::find(folders.begin(), folders.end(), dir);
      folder = static_cast<std::uint16_t>(it - folders.begin());
      if (it == folders.end()) folders.push_back(dir);
      folder_width = std::max(folder_width, dir.size());
    }
    name_width = std::max(name_width, file.size() + 2);
    names.emplace_back(folder, file);
  }
  const std::size_t names_at = 48 + record * entries.size();
  const std::size_t folders_at = (names_at + name_width * entries.size() + 15) & ~std::size_t{15};
  const std::size_t table = folders_at + folder_width * folders.size();

  Bytes out(table, 0);
  std::memcpy(out.data(), "KQ", 2);
  store_be(out, 2, 0x0102, 2);
  store_be(out, 4, entries.size(), 4);
  store_be(out, 8, options.kq_flags, 4);
  store_be(out, 12, names_at, 4);
  store_be(out, 16, table - names_at, 4);
  out[20] = static_cast<std::uint8_t>(name_width);
  out[21] = static_cast<std::uint8_t>(folder_width);
  store_be(out, 22, folders.size(), 2);
  store_be(out, 24, 0x1234, 8);
  const auto offsets = put_payloads(out, entries, std::size_t{1} << shift);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t at = 48 + record * i;
    store_be(out, at, offsets[i] >> shift, 4);
    store_be(out, at + 4, entries[i].unpacked_size, 4);
    store_be(out, at + 8, entries[i].stored.size(), 4);
    const std::size_t name_at = names_at + name_width * i;
    store_be(out, name_at, names[i].first, 2);
    std::memcpy(out.data() + name_at + 2, names[i].second.data(), names[i].second.size());
  }
  for (std::size_t j = 0; j < folders.size(); ++j) {
    std::memcpy(out.data() + folders_at + folder_width * j, folders[j].data(), folders[j].size());
  }
  return {std::move(out), table};
}

class MemorySource final : public qar::ArchiveDataSource {
  class Reader final : public qar::GameDataReader {
   public:
    explicit Reader(std::shared_ptr<const Bytes> bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_->size(); }
    base::Result<void, disc::IoError> read_exact_at(std::uint64_t offset,
                                              std::span<std::uint8_t> out) override {
      if (offset > bytes_->size() || out.size() > bytes_->size() - offset) {
        return base::Err(disc::IoError::unexpected_eof());
      }
      if (!out.empty()) std::memcpy(out.data(), bytes_->data() + offset, out.size());
      return base::Ok{};
    }

   private:
    std::shared_ptr<const Bytes> bytes_;
  };

 public:
  MemorySource(std::string path, Bytes bytes)
      : path_(std::move(path)), bytes_(std::make_shared<const Bytes>(std::move(bytes))) {}
  const std::string& path() const override { return path_; }
  base::Result<std::unique_ptr<qar::GameDataReader>, disc::IoError> open() const override {
    return std::unique_ptr<qar::GameDataReader>(std::make_unique<Reader>(bytes_));
  }

 private:
  std::string path_;
  std::shared_ptr<const Bytes> bytes_;
};

}  // namespace

WrittenQar write_qar(std::span<const QarFixtureEntry> entries, const QarWriterOptions& options) {
  switch (options.layout) {
    case QarLayout::kQos4:
      return write_qos4(entries, options);
    case QarLayout::kNamed:
      return write_named(entries, options);
    case QarLayout::kKq:
      return write_kq(entries, options);
  }
  throw std::logic_error("unknown layout");
}

std::vector<std::uint8_t> patched(std::vector<std::uint8_t> bytes, std::size_t at,
                                  std::initializer_list<std::uint8_t> patch) {
  if (bytes.size() < at + patch.size()) bytes.resize(at + patch.size());
  std::copy(patch.begin(), patch.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return bytes;
}

QarFixtureEntry raw_entry(std::string name, std::string_view text) {
  return {std::move(name), bytes_of(text), 0, std::nullopt};
}

QarFixtureEntry packed_entry(std::string name, std::string_view text) {
  const Bytes data = bytes_of(text);
  return {std::move(name), vlorex_encode(data), static_cast<std::uint32_t>(data.size()),
          std::nullopt};
}

std::vector<std::uint8_t> chunkref_bytes(std::span<const std::uint8_t> data,
                                         std::uint32_t chunk_size, bool raw_chunks,
                                         std::uint32_t version) {
  Bytes out;
  put_text(out, "chunkref");
  const std::size_t count = (data.size() + chunk_size - 1) / chunk_size;
  append_be(out, version, 4);
  append_be(out, data.size(), 4);
  append_be(out, chunk_size, 4);
  append_be(out, count, 4);
  out.resize(40, 0);
  for (std::size_t at = 0; at < data.size(); at += chunk_size) {
    const auto chunk = data.subspan(at, std::min<std::size_t>(chunk_size, data.size() - at));
    const Bytes stored = raw_chunks ? Bytes(chunk.begin(), chunk.end()) : vlorex_encode(chunk);
    while (out.size() % 16 != 8) out.push_back(0xEE);  // data lands on 16-byte boundaries
    append_be(out, stored.size(), 4);
    append_be(out, raw_chunks ? 4 : 1, 4);
    out.insert(out.end(), stored.begin(), stored.end());
  }
  return out;
}

std::shared_ptr<const qar::ArchiveDataSource> memory_source(std::string path,
                                                       std::vector<std::uint8_t> bytes) {
  return std::make_shared<const MemorySource>(std::move(path), std::move(bytes));
}

qar::MountedArchive mounted_qar(std::string path, std::vector<QarFixtureEntry> entries,
                           QarLayout layout) {
  auto archive = qar::open_archive(memory_source(std::move(path), write_qar(entries, {layout}).bytes));
  if (!archive) throw std::runtime_error(archive.error().message());
  return std::move(*archive);
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace tarvo2::formats::testing
