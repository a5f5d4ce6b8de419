#pragma once

// Linking downloadable content: one file the user picked (a content package
// or a loose archive) becomes a `DlcPackage` whose archives the caller then
// mounts. Which known pack it is: dlc_pack.hpp; what the mounted packs add:
// dlc_scan.hpp, dlc_strings.hpp and unlock_list.hpp.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/qar/mounted_archive.hpp"

namespace tarvo2::core::dlc {

// The header of a package of this game carries this title identifier and
// content type.
inline constexpr std::uint32_t kGameTitleId = 0x5A4B1C3E;
inline constexpr std::uint32_t kDlcContentType = 2;

// The failure of linking one file; its text follows the file's path in the
// callers' messages.
struct DlcLinkError {
  enum class Kind { kUnreadable, kNotThisGame, kNotDlcFile };
  Kind kind = Kind::kNotDlcFile;
  std::string detail;  // kUnreadable: what could not be read

  static DlcLinkError unreadable(std::string message) {
    return {Kind::kUnreadable, std::move(message)};
  }
  static DlcLinkError not_this_game() { return {Kind::kNotThisGame, {}}; }
  static DlcLinkError not_dlc_file() { return {Kind::kNotDlcFile, {}}; }

  std::string message() const;
};

// One linked file: the archives it holds (opened, not yet mounted) and the
// pack it is. Two packages with equal markers are the same pack.
struct DlcPackage {
  std::string path;
  // The known pack's marker file, or for an unknown pack the lower-cased
  // file name of its first archive.
  std::string marker;
  std::string title;
  std::string description;
  std::vector<formats::qar::MountedArchive> archives;  // package order
};

// Opens one linked file at a host path (which may run through a disc
// image): a content package of this game whose root holds archives with
// pack content, or a loose archive that holds a known pack's marker file.
base::Result<DlcPackage, DlcLinkError> parse_stfs_package(std::string_view path);

// The file name of the archive's data source (the package file's name, or
// the last component of its host path), ASCII-lower-cased.
std::string archive_file_name_lower(const formats::qar::MountedArchive& archive);

DlcPackage build_dlc_package(std::string_view path, std::string_view marker, std::string_view title,
                             std::string_view description,
                             std::vector<formats::qar::MountedArchive> archives);

}  // namespace tarvo2::core::dlc