#pragma once

// The 8 by 8 cosine table with which the variable-bit-rate clip decoder turns
// the coefficients of a block of eight frames back into per-frame values
// (frame f uses row f mod 8), and the single-precision series cosine it is
// built from. Every step rounds as the console did, so the table is the same
// to the bit on every machine.

#include <array>

#include "lib/tarvo2-formats/src/clip/series_cosine.hpp"

namespace tarvo2::formats::clip {

using CosineRow8 = std::array<float, 8>;
// Row r belongs to frame position r within a block, column u to coefficient u.
using FrameCosineTable = std::array<CosineRow8, 8>;


// Element k = 0.25 * series_cosine(h * a[k]).
CosineRow8 scaled_cosine_row8(const CosineRow8& a, float h);

// Row r = scaled_cosine_row8(angles, positions[r]) with its first element
// halved.
FrameCosineTable build_frame_cosine_table(const CosineRow8& angles, const CosineRow8& positions);

// The decoder's table (angles u * pi/8, positions r + 0.5), built once per
// process on first use and read-only afterwards.
const FrameCosineTable& frame_cosine_table();

}  // namespace tarvo2::formats::clip