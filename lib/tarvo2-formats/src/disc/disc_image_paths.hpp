#pragma once

// Host paths that run through a disc image: in /games/disc.iso/data/qar/anim.qar
// the image file is /games/disc.iso and the rest is resolved inside it
// without regard to letter case.
//
// Opened images stay cached for the life of the process; a file that was
// tried as an image and failed is not tried again (until `open_disc_image`
// opens it explicitly).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/disc/host_file_reader.hpp"
#include "lib/tarvo2-formats/src/disc/xdvdfs.hpp"

namespace tarvo2::formats::disc {

// The image a host path runs through, and the path's components inside it
// (ASCII-lower-cased).
struct DiscImagePath {
  std::shared_ptr<const DiscImage> image;
  std::vector<std::string> components;
};

bool has_iso_extension(std::string_view path);

std::optional<DiscImagePath> open_disc_image_path(std::string_view path);
// Explicit open of an image the user chose; a failure is a message.
base::Result<void, std::string> open_disc_image(std::string_view path);
std::optional<DiscLookup> lookup_disc_path(std::string_view path);
std::optional<base::Result<HostFileReader, IoError>> open_disc_file(std::string_view path);
std::optional<base::Result<std::vector<DiscListEntry>, IoError>> list_disc_directory(
    std::string_view path);

}  // namespace tarvo2::formats::disc