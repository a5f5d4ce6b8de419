#include "lib/tarvo2-formats/testing/game_folder_writer.hpp"

#include <algorithm>
#include <filesystem>

#include "lib/tarvo2-formats/src/mount/archive_tables.hpp"

namespace tarvo2::formats::testing {

namespace {

// Alternates the letter case of every other component: DATA/qar/RENDER.QAR.
std::filesystem::path host_relative_path(std::string_view game_path, bool mixed_case) {
  std::filesystem::path out;
  std::size_t start = 0;
  int component = 0;
  while (start <= game_path.size()) {
    std::size_t end = game_path.find('\\', start);
    if (end == std::string_view::npos) end = game_path.size();
    std::string part(game_path.substr(start, end - start));
    if (mixed_case && component % 2 == 0) {
      std::transform(part.begin(), part.end(), part.begin(),
                     [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; });
    }
    out /= part;
    ++component;
    start = end + 1;
  }
  return out;
}

}  // namespace

QarLayout game_folder_layout(unsigned position) {
  static constexpr QarLayout kCycle[] = {QarLayout::kNamed, QarLayout::kQos4, QarLayout::kKq};
  return kCycle[position % 3];
}

std::map<unsigned, std::string> write_game_folder(const std::string& root,
                                                  const GameFolderOptions& options) {
  write_file(std::filesystem::path(root) / "default.xex", bytes_of("XEX2 test executable"));
  std::map<unsigned, std::string> written;
  for (const auto& row : mount::kArchiveTableRows) {
    if (options.omit.count(row.position) != 0) continue;
    std::vector<QarFixtureEntry> entries = {
        raw_entry("tarvo2\\archive.txt", row.relative_path),
        packed_entry("tarvo2\\only_" + std::to_string(row.position) + ".txt",
                     std::to_string(row.position)),
    };
    if (auto it = options.extra.find(row.position); it != options.extra.end()) {
      entries.insert(entries.end(), it->second.begin(), it->second.end());
    }
    WrittenQar qar = write_qar(entries, {game_folder_layout(row.position)});
    const std::filesystem::path path =
        std::filesystem::path(root) /
        host_relative_path(row.relative_path, options.mixed_case_names);
    if (row.separate_header && options.sidecars) {
      std::filesystem::path sidecar = path;
      sidecar.replace_extension(options.mixed_case_names ? "QH" : "qh");
      write_file(sidecar, std::span(qar.bytes).first(qar.table_length));
      std::fill(qar.bytes.begin(), qar.bytes.begin() + 4, std::uint8_t{0});
    }
    write_file(path, qar.bytes);
    written[row.position] = path.string();
  }
  return written;
}

}  // namespace tarvo2::formats::testing
