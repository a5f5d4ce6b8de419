#pragma once

// Writes a minimal game folder for tests: `default.xex` beside a `data`
// folder holding the twenty archives of the game's list. Every archive holds
// `tarvo2\archive.txt` (its own relative path, so a test sees which archive
// won) and `tarvo2\only_<position>.txt` (the position), plus any extra
// entries. Layouts cycle through the three table kinds; archives allowed a
// separate header get a `.qh` table file and a broken table of their own, so
// reads only work when the sidecar is used.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "lib/tarvo2-formats/testing/qar_writer.hpp"

namespace tarvo2::formats::testing {

struct GameFolderOptions {
  std::set<unsigned> omit;  // positions not written
  // Extra entries per position.
  std::map<unsigned, std::vector<QarFixtureEntry>> extra;
  // Host names in mixed letter case (`DATA/Qar/RENDER.QAR`), as some copies
  // of the game have them.
  bool mixed_case_names = false;
  bool sidecars = true;
};

// The layout the writer uses for a position.
QarLayout game_folder_layout(unsigned position);

// Writes the folder; returns the host path of each archive written, by
// position.
std::map<unsigned, std::string> write_game_folder(const std::string& root,
                                                  const GameFolderOptions& options = {});

}  // namespace tarvo2::formats::testing
