#include "apps/tarvo2-pc/testing/disc_image_copy.hpp"

#include <fstream>
#include <iterator>

namespace tarvo2::app::testing {

std::vector<formats::testing::XdvdfsItem> disc_items_of(const std::filesystem::path& folder) {
  using formats::testing::XdvdfsItem;
  std::vector<XdvdfsItem> items;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory()) {
      items.push_back(XdvdfsItem::dir(name, disc_items_of(entry.path())));
    } else {
      std::ifstream file(entry.path(), std::ios::binary);
      items.push_back(XdvdfsItem::file(name, std::string(std::istreambuf_iterator<char>(file),
                                                         std::istreambuf_iterator<char>())));
    }
  }
  return items;
}

void write_disc_image_of(const std::filesystem::path& folder, const std::filesystem::path& image) {
  formats::testing::write_xdvdfs_image(image.string(), disc_items_of(folder));
}

}  // namespace tarvo2::app::testing
