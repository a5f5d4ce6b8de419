#pragma once

// The downloadable packs this game knows, and telling which of them a set of
// archives is.

#include <array>
#include <span>
#include <string_view>

#include "lib/tarvo2-formats/src/qar/mounted_archive.hpp"

namespace tarvo2::core::dlc {

struct DlcPack {
  std::string_view marker;  // game path of the file that identifies the pack
  std::string_view title;
  std::string_view description;
};

// The known packs, in the order they are looked for.
extern const std::array<DlcPack, 6> kDlcPacks;


// The first known pack, in table order, whose marker file one of the
// archives holds (names compared ignoring ASCII case, either separator).
const DlcPack* identify_dlc_pack(std::span<const formats::qar::MountedArchive> archives);

}  // namespace tarvo2::core::dlc