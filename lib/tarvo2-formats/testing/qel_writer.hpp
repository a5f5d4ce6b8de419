#pragma once

// Writes UI movies for tests from the readers' own records: the data and
// constant files from a MovieFile, the geometry file from a MovieGeometry.
// Every word is written as given (action offsets included, so tests pick
// offsets that lie inside the file); the writer lays out the tables and
// texts. It reports where it put the records so that tests can patch single
// fields to produce the faults they check.

#include <cstdint>
#include <vector>

#include "lib/tarvo2-formats/src/qel/movie_geometry.hpp"
#include "lib/tarvo2-formats/src/qel/ui_movie_file.hpp"

namespace tarvo2::formats::testing {

struct QelMovieBytes {
  std::vector<std::uint8_t> data;       // the ".qel" file
  std::vector<std::uint8_t> constants;  // the ".const" file
  std::uint32_t root_offset = 0;
  std::uint32_t slot_table = 0;  // offset of the character slot table
  std::uint32_t import_table = 0;
  std::uint32_t export_table = 0;
  std::uint32_t constant_table = 0;  // in the constant file
  // Per slot, the record's offset (0 for an absent slot; slot 0 is the root).
  std::vector<std::uint32_t> character_offsets;
  // Every frame item record, in the order written (timelines in slot order,
  // frames and items in order).
  std::vector<std::uint32_t> item_offsets;
};

// Slot 0 of `movie.characters` must hold the root's Movie character: its
// timeline is written into the root record. Empty texts are written as
// offset 0, except a placement's empty name, which points at a zero byte.
// `version` is the version digit of the data file's magic.
QelMovieBytes write_ui_movie(const qel::MovieFile& movie, char version = '8');

struct GeometryBytes {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> shape_offsets;
  std::vector<std::uint32_t> element_offsets;  // every element, in order
};

// Each element's unit count is its vertex count over the vertices per unit.
GeometryBytes write_movie_geometry(const qel::MovieGeometry& geometry);

}  // namespace tarvo2::formats::testing
