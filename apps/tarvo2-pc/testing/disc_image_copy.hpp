#pragma once

// Copies of a game on a disc image for tests: a folder tree written by the
// fixture writers, laid out as it would stand on the console's disc.

#include <filesystem>
#include <vector>

#include "lib/tarvo2-formats/testing/xdvdfs_writer.hpp"

namespace tarvo2::app::testing {

// The files and folders below `folder`, with their host names and contents.
std::vector<formats::testing::XdvdfsItem> disc_items_of(const std::filesystem::path& folder);

// Writes a disc image at `image` whose root holds the tree below `folder`.
void write_disc_image_of(const std::filesystem::path& folder, const std::filesystem::path& image);

}  // namespace tarvo2::app::testing
