#pragma once

// Which game paths belong to downloadable content, and which of them the
// scans of mounted packs pick up.

#include <string_view>

namespace tarvo2::core::dlc {

// True for names (either separator, any letter case) of files that only
// packs carry: unlock lists, attribute databases and world-stream data.
bool is_dlc_content_name(std::string_view name);

// The names the scans below take: files lying directly in their folder.
bool is_dlc_database_name(std::string_view name);          // data\db\*.qlt
bool is_dlc_subtitle_archive_name(std::string_view name);  // data\fe\subtitles\*.qar
bool is_dlc_language_file_name(std::string_view name);     // data\fe\languages\english\*dlc*.bin

}  // namespace tarvo2::core::dlc